/*
 * Registers the shell's component types, with their fields and messages, under fixed text names.
 * The first call of registerShellTypes does the work: the engine's types go in first, then the
 * shell's own, with the UI group in a helper. Most fields are given as plain member pointers; a
 * text that may be absent goes through optionalText, which builds its getter and setter by hand.
 */
#include "shell/Shell.h"

#include "engine/Engine.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "shell/boot/ClientProxy.h"
#include "shell/boot/UpdateView.h"
#include "shell/net/NetworkManager.h"
#include "shell/pools/ObjectPoolManager.h"
#include "shell/services/CsjAdManager.h"
#include "shell/services/ExternalInterface.h"
#include "shell/services/HttpUtil.h"
#include "shell/ui/ButtonBehaviourScript.h"
#include "shell/ui/CanvasAdapter.h"
#include "shell/ui/ClickPositionHandler.h"
#include "shell/ui/GridController.h"
#include "shell/ui/RepeatPressEventTrigger.h"
#include "shell/ui/UGUIForDrag.h"
#include "shell/ui/UIItemDrag.h"
#include "shell/ui/UILuaBehaviour.h"
#include "shell/ui/UIManager.h"

#include <optional>
#include <string>

namespace nacre {

namespace {

// A text that may be absent: a string or null in files.
template <class C>
FieldInfo optionalText(std::string name, std::optional<std::string> C::*member)
{
    FieldInfo f;
    f.name = std::move(name);
    // Both closures keep their own copy of the member pointer, so they outlive this call. Their
    // casts are unchecked: the field may be added only to the registration of C or of a type
    // derived from it.
    f.get = [member](const Component& c) {
        const auto& v = static_cast<const C&>(c).*member;
        // An absent text reads as null and an empty one as an empty string, so the two stay apart.
        return v ? Value(*v) : Value();
    };
    // Null clears the text, and a string sets it, even an empty one. Any other value, such as the
    // number 5, throws before the member is touched.
    f.set = [member](Component& c, const Value& v) {
        auto& out = static_cast<C&>(c).*member;
        if (v.isNull())
            out.reset();
        else if (v.isString())
            out = v.asString();
        else
            throw FieldError(std::string("expected a string or null, got ") + v.typeName());
    };
    return f;
}

void registerUiTypes()
{
    // matching is a std::optional, so it comes with accessors of its own through rawField, while
    // the members around it need only their address.
    ComponentRegistry::add<UGUIForDrag>("UGUIForDrag")
        .field("drag", &UGUIForDrag::drag)
        .rawField(optionalText("matching", &UGUIForDrag::matching))
        .field("needAgent", &UGUIForDrag::needAgent);
    ComponentRegistry::add<UIItemDrag>("UIItemDrag")
        .field("drag", &UIItemDrag::drag)
        .rawField(optionalText("matching", &UIItemDrag::matching));
    ComponentRegistry::add<ClickPositionHandler>("ClickPositionHandler").notFromScripts();
    // The registered name is the string alone, without the util namespace, so it stays the same if
    // the class moves in C++.
    ComponentRegistry::add<util::RepeatPressEventTrigger>("RepeatPressEventTrigger")
        .field("interval", &util::RepeatPressEventTrigger::interval)
        .field("delay", &util::RepeatPressEventTrigger::delay)
        .field("onLongPress", &util::RepeatPressEventTrigger::onLongPress);
    ComponentRegistry::add<ButtonBehaviourScript>("ButtonBehaviourScript")
        .notFromScripts()
        .field("button", &ButtonBehaviourScript::button)
        .field("normalSprite", &ButtonBehaviourScript::normalSprite)
        .field("highlightedSprite", &ButtonBehaviourScript::highlightedSprite)
        .field("pressedSprite", &ButtonBehaviourScript::pressedSprite)
        .field("disabledSprite", &ButtonBehaviourScript::disabledSprite);
    ComponentRegistry::add<util::CanvasAdapter>("CanvasAdapter").notFromScripts();
    ComponentRegistry::add<UILuaBehaviour>("UILuaBehaviour");
    ComponentRegistry::add<UIManager>("UIManager");
}

} // namespace

void registerShellTypes()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so that a call made from inside a registration would return at once and
    // not register the types twice.
    done = true;
    registerEngineTypes();
    // Each shell subsystem adds its registration here; what scripts must not reach is
    // notFromScripts().
    ComponentRegistry::add<ClientProxy>("ClientProxy").notFromScripts();
    // Being closed to scripts and having fields are separate settings: this type has both.
    ComponentRegistry::add<UpdateView>("UpdateView")
        .notFromScripts()
        .field("updateUrl", &UpdateView::updateUrl)
        .field("version", &UpdateView::version)
        .field("files", &UpdateView::files);
    ComponentRegistry::add<NetworkManager>("NetworkManager");
    ComponentRegistry::add<HttpUtil>("HttpUtil");
    registerUiTypes();
    // A message ties a name to a method, where a field ties one to a data member.
    ComponentRegistry::add<ExternalInterface>("ExternalInterface")
        .message("OnSdkMessage", &ExternalInterface::OnSdkMessage);
    ComponentRegistry::add<ObjectPoolManager>("ObjectPoolManager");
    // Here the C++ scope is part of the registered name, dot included, unlike the util types
    // above.
    ComponentRegistry::add<GridSimulation::RowCellView>("GridSimulation.RowCellView")
        .field("container", &GridSimulation::RowCellView::container);
    ComponentRegistry::add<GridSimulation::CellView, ScrollCellView>("GridSimulation.CellView")
        .field("rowCellViews", &GridSimulation::CellView::rowCellViews);
    ComponentRegistry::add<GridSimulation::Controller>("GridSimulation.Controller")
        .field("cellViewSize", &GridSimulation::Controller::cellViewSize)
        .field("scroller", &GridSimulation::Controller::scroller)
        .field("cellViewTemplate", &GridSimulation::Controller::cellViewTemplate)
        .field("numberOfCellsPerRow", &GridSimulation::Controller::numberOfCellsPerRow);
    ComponentRegistry::add<CsjAdManager>("CsjAdManager");
}

} // namespace nacre
