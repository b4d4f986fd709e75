// Every key app.json may hold, with its kind and what it is for (docs/application.md lists them
// too). A subsystem that reads a new key adds it here; a key missing from the table only warns.
#include "engine/core/AppConfig.h"

namespace nacre {

namespace {

using K = AppConfigKey::Kind;

// Relative names are appended to the server's base URL, so the base must end in "/": without it
// "http://host/update_tvqm/android" + "version.txt" names a file of the folder above.
std::string withFinalSlash(Value& v)
{
    std::string url = v.asString();
    if (url.empty() || url.back() == '/')
        return {};
    v = url + "/";
    return "'updateServer' '" + url + "' does not end in \"/\"; using '" + url + "/'";
}

} // namespace

const std::vector<AppConfigKey>& AppConfig::keys()
{
    static const std::vector<AppConfigKey> keys = {
        {"id", K::Text, "application identifier; names the persistent data folder"},
        {"name", K::Text, "the application's name, shown in the window title and logs"},
        {"version", K::Text, "the application's version"},
        {"startScene", K::Text, "the start-up scene, relative to the application directory"},
        {"content", K::Text, "the packaged content folder, relative to the application directory"},
        {"screen", K::Table, "the screen"},
        {"screen.width", K::Number, "the screen width in pixels"},
        {"screen.height", K::Number, "the screen height in pixels"},
        {"updateServer", K::Text, "base URL of the update server, ending in \"/\"", withFinalSlash},
        {"updatePublicKey", K::Text, "the key that signs content updates, \"ed25519:<base64>\" from nacre keygen"},
        {"updatePublicKey", K::Text, "the public key signed content must verify against (nacre keygen)"},
        {"maxTexturePixels", K::Number, "most pixels a picture may have"},
        {"storeUrl", K::Text, "the store page the new-package prompt opens"},
        {"analyticsAppId", K::Text, "analytics application ID"},
        {"complianceClientId", K::Text, "compliance client ID"},
        {"render", K::Table, "world drawing"},
        {"render.sortingLayers", K::List, "the sorting layers of world renderers, back to front"},
        {"socket", K::Table, "the socket channel"},
        {"socket.frameBudgetMs", K::Number, "milliseconds of a frame the channel's deliveries may take"},
        {"device", K::Table, "the desktop stand-ins of the device"},
        {"device.permissions", K::Table, "runtime permissions"},
        {"device.permissions.granted", K::List, "permissions granted from the start"},
        {"device.permissions.onRequest", K::Text, "how a request is answered: grant or deny"},
        {"device.host", K::Free, "the desktop host activity"},
        {"device.adverts", K::Free, "the desktop advertising SDK"},
        {"device.compliance", K::Free, "the desktop compliance kit"},
        {"device.acceleration", K::List, "what the desktop's accelerometer reads: [x, y, z] in units of gravity"},
        {"device.settings", K::Free, "stored settings the desktop device holds before its first start"},
    };
    return keys;
}

} // namespace nacre
