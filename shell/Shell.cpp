#include "shell/Shell.h"

#include "engine/Engine.h"
#include "engine/core/ComponentRegistry.h"
#include "shell/boot/ClientProxy.h"
#include "shell/boot/UpdateView.h"
#include "shell/services/HttpUtil.h"

namespace nacre {

void registerShellTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerEngineTypes();
    // Each shell subsystem adds its registration here.
    ComponentRegistry::add<ClientProxy>("ClientProxy");
    ComponentRegistry::add<UpdateView>("UpdateView")
        .field("updateUrl", &UpdateView::updateUrl)
        .field("version", &UpdateView::version)
        .field("files", &UpdateView::files);
    ComponentRegistry::add<HttpUtil>("HttpUtil");
}

} // namespace nacre
