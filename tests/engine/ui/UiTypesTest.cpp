#include "UiFixture.h"

#include "engine/core/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RecyclingScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

using namespace nacre;
using namespace nacre::test;

namespace {

using UiTypesTest = UiFixture;

// A whole window in the scene-object format, every UI type with values off their defaults.
const char* kWindow = R"({"name": "Window", "node": {"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
  "components": [{"type": "Canvas", "sortingOrder": 3},
                 {"type": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [720, 1280],
                  "screenMatchMode": "Expand", "matchWidthOrHeight": 0.5, "referencePixelsPerUnit": 50},
                 {"type": "CanvasGroup", "alpha": 0.5, "interactable": false, "blocksRaycasts": false, "ignoreParentGroups": true}],
  "children": [
    {"name": "Panel", "node": {"type": "RectNode", "pivot": [0, 1], "anchoredPosition": [5, -5], "sizeDelta": [300, 200]},
     "components": [{"type": "Image", "color": [1, 0, 0, 0.5], "raycastTarget": false, "imageType": "Filled"}]},
    {"name": "Ok", "node": {"type": "RectNode"}, "components": [
      {"type": "Image", "fillMethod": "Radial360", "fillOrigin": 2, "fillAmount": 0.25, "fillClockwise": false, "preserveAspect": true},
      {"type": "Button", "transition": "SpriteSwap", "targetGraphic": {"object": "Window/Ok"}, "pressedColor": [0, 1, 0, 1],
       "fadeDuration": 0, "onClick": [{"target": {"object": "Window/Panel"}, "method": "SetActive", "argument": false}]}],
     "children": [{"name": "Label", "node": {"type": "RectNode"}, "components": [
       {"type": "Text", "text": "确定", "font": "wqy-microhei", "fontSize": 28, "alignment": "MiddleCenter", "lineSpacing": 1.5,
        "horizontalOverflow": "Overflow", "verticalOverflow": "Overflow"},
       {"type": "Outline", "effectColor": [0, 0, 0, 0.7], "effectDistance": [2, -2]},
       {"type": "ContentSizeFitter", "horizontalFit": "PreferredSize", "verticalFit": "MinSize"},
       {"type": "LayoutElement", "ignoreLayout": true, "preferredWidth": 40, "flexibleHeight": 2}]}]},
    {"name": "Toggle", "node": {"type": "RectNode"}, "components": [{"type": "Image"},
      {"type": "Toggle", "isOn": false, "graphic": {"object": "Window/Toggle"}, "interactable": false}]},
    {"name": "Slider", "node": {"type": "RectNode"}, "components": [{"type": "Image"},
      {"type": "Slider", "minValue": 2, "maxValue": 8, "wholeNumbers": true, "value": 5, "direction": "TopToBottom",
       "handleRect": {"object": "Window/Slider"}}]},
    {"name": "Field", "node": {"type": "RectNode"}, "components": [{"type": "Image"},
      {"type": "InputField", "text": "42", "contentType": "IntegerNumber", "lineType": "MultiLineNewline", "characterLimit": 4,
       "readOnly": true, "textComponent": {"object": "Window/Field/Shown"}}],
     "children": [{"name": "Shown", "node": {"type": "RectNode"}, "components": [{"type": "Text"}]}]},
    {"name": "List", "node": {"type": "RectNode"}, "components": [{"type": "Image"}, {"type": "RectMask"},
      {"type": "VerticalLayoutGroup", "padding": {"left": 5, "bottom": 8}, "spacing": 6, "childAlignment": "LowerRight",
       "childControlWidth": false, "childForceExpandHeight": false},
      {"type": "RecyclingScrollView", "content": {"object": "Window/List"}, "scrollDirection": "Horizontal", "spacing": 4, "padding": [1, 2, 3, 4],
       "movementType": "Elastic", "inertia": false, "decelerationRate": 0.5},
      {"type": "ScrollCellView", "cellIdentifier": "row"}]}]})";

TEST_F(UiTypesTest, AWholeUiLoadsFromATemplateAndSurvivesADumpAndReload)
{
    std::string error;
    auto t = Template::parse(kWindow, LoadContext{"window.json", "", {}}, &error);
    ASSERT_TRUE(t) << error;
    SceneObject* window = t->instantiate();
    ASSERT_TRUE(window);

    auto* scaler = window->getComponent<CanvasScaler>();
    EXPECT_EQ(scaler->screenMatchMode, ScreenMatchMode::Expand);
    EXPECT_FLOAT_EQ(window->getComponent<Canvas>()->referencePixelsPerUnit(), 50);
    auto* ok = window->node().find("Ok")->sceneObject();
    EXPECT_FLOAT_EQ(ok->getComponent<Image>()->fillAmount(), 0.25f);
    EXPECT_EQ(ok->getComponent<Button>()->transition, Transition::SpriteSwap);
    EXPECT_EQ(ok->getComponent<Button>()->onClick.persistentCalls().at(0).argument, "false");
    EXPECT_EQ(window->node().find("Ok/Label")->sceneObject()->getComponent<Text>()->text(), "确定");
    auto* slider = window->node().find("Slider")->sceneObject()->getComponent<Slider>();
    EXPECT_FLOAT_EQ(slider->value(), 5);
    EXPECT_FALSE(window->node().find("Toggle")->sceneObject()->getComponent<Toggle>()->isOn());
    EXPECT_EQ(window->node().find("Field")->sceneObject()->getComponent<InputField>()->text(), "42");
    EXPECT_EQ(window->node().find("Field/Shown")->sceneObject()->getComponent<Text>()->text(), "42");
    auto* list = window->node().find("List")->sceneObject()->getComponent<RecyclingScrollView>();
    EXPECT_EQ(list->scrollDirection, ScrollDirection::Horizontal);
    EXPECT_EQ(list->padding, (Padding{1, 2, 3, 4}));
    EXPECT_EQ(list->sceneObject()->getComponent<VerticalLayoutGroup>()->padding, (Padding{5, 0, 0, 8}));

    // Every field the dump writes reads back the same.
    std::string dumped = dumpObject(*window);
    auto again = Template::parse(dumped, LoadContext{"dump.json", "", {}}, &error);
    ASSERT_TRUE(again) << error << "\n" << dumped;
    SceneObject* copy = again->instantiate();
    ASSERT_TRUE(copy);
    EXPECT_EQ(dumpObject(*copy), dumped);
}

TEST_F(UiTypesTest, BadFieldValuesNameTheFieldAndOutOfRangeValuesAreClamped)
{
    std::string error;
    auto t = Template::parse(R"({"name": "W", "node": {"type": "RectNode"}, "components": [
        {"type": "Image", "fillMethod": "Spiral"}]})",
                             LoadContext{"w.json", "", {}}, &error);
    if (t)
        EXPECT_EQ(t->instantiate(), nullptr);
    else
        EXPECT_NE(error.find("fillMethod"), std::string::npos) << error;

    t = Template::parse(R"({"name": "W", "node": {"type": "RectNode"}, "components": [
        {"type": "Image", "fillAmount": 7}, {"type": "CanvasGroup", "alpha": -1},
        {"type": "Slider", "minValue": 0, "maxValue": 1, "value": 3}]})",
                        LoadContext{"w.json", "", {}}, &error);
    ASSERT_TRUE(t) << error;
    SceneObject* w = t->instantiate();
    ASSERT_TRUE(w);
    EXPECT_FLOAT_EQ(w->getComponent<Image>()->fillAmount(), 1);
    EXPECT_FLOAT_EQ(w->getComponent<CanvasGroup>()->alpha(), 0);
    EXPECT_FLOAT_EQ(w->getComponent<Slider>()->value(), 1);
}

} // namespace
