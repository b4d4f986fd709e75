// The content packer: a small content tree packed and read back, determinism, digests, and every
// kind of broken input it must refuse.
#include "shell/boot/ContentPacker.h"
#include "shell/boot/ManifestSignature.h"

#include "engine/bundle/BundleFixtures.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Template.h"
#include "engine/render/Sprite.h"

#include <lua.hpp>

#include <cstdio>
#include <filesystem>
#include <map>

using namespace nacre;
namespace fs = std::filesystem;

namespace {

struct Emblem : Component {
    std::shared_ptr<Sprite> sprite;
    std::shared_ptr<TextAsset> notes;
};

struct ContentPackerTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        ComponentRegistry::add<Emblem>("Emblem").field("sprite", &Emblem::sprite).field("notes", &Emblem::notes);
        src = temp->str() + "/src";
        out = temp->str() + "/out";
        makeTree();
    }
    void makeTree()
    {
        write("bundles/Common/icon.png", test::makePng(8, 4));
        write("bundles/Common/icon.png.json", R"({"pixelsPerUnit": 50, "sprites": [
            {"name": "icon_left", "rect": [0, 0, 4, 4], "border": [1, 1, 1, 1]},
            {"name": "icon_right", "rect": [4, 0, 4, 4], "pivot": [0, 0]}]})");
        write("bundles/Common/button.png", test::makePng(6, 6));
        write("bundles/Common/click.wav", test::makeWav(2205, 1, 22050));
        write("bundles/Common/config.json", std::string(500, '{'));
        write("bundles/Common/.hidden", "skipped");
        write("bundles/login/Login.prefab.json", R"({"name": "Login", "components": [
            {"type": "Emblem", "sprite": {"asset": "icon_left", "bundle": "common"}, "notes": {"asset": "notes.txt"}}]})");
        write("bundles/login/notes.txt", "hello");
        write("bundles/login/Aside.prefab.json", R"({"name": "Aside"})");
        write("lua/Main.lua", "function Main() end");
        write("lua/ui/main/Login.lua", "return {}");
        write("lua/readme.md", "not a script");
        write("version.txt", "1.12\n");
    }
    void write(const std::string& rel, const std::string& bytes) { temp->write(fs::relative(src, temp->path()).string() + "/" + rel, bytes); }
    PackResult pack(const std::string& to, unsigned threads = 0, const std::string& key = "")
    {
        PackOptions o;
        o.source = src;
        o.output = to;
        o.threads = threads;
        o.signingKey = key;
        o.maxTexturePixels = pixelBudget;
        return ContentPacker::pack(o);
    }
    std::string packError(const std::string& key = "")
    {
        try {
            pack(out, 0, key);
        } catch (const PackError& e) {
            return e.what();
        }
        return "";
    }
    std::string src, out;
    uint64_t pixelBudget = 0;
};

std::map<std::string, std::string> allFiles(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).generic_string()] = test::readFile(e.path().string());
    return files;
}

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            output.append(buf, n);
        pclose(p);
    }
    return output;
}

} // namespace

TEST_F(ContentPackerTest, PacksBundlesScriptsManifestsAndLists)
{
    PackResult r = pack(out);
    EXPECT_EQ(r.assetBundles, 2u);
    EXPECT_EQ(r.scriptBundles, 2u);
    EXPECT_EQ(r.files, 6u);
    EXPECT_EQ(r.version, "1.12");

    auto files = allFiles(out);
    std::vector<std::string> names;
    for (auto& [name, bytes] : files)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Android/Android", "Android/lua", "Android/lua_ui_main", "data/common",
                                               "data/data", "data/login", "files.txt", "version.txt"}));
    EXPECT_EQ(files["version.txt"], "1.12");

    // files.txt: every other file, sorted, with the digest md5sum gives.
    std::string expected;
    for (auto& name : names)
        if (name != "files.txt" && name != "version.txt") {
            std::string sum = run("cd '" + out + "' && md5sum '" + name + "'");
            expected += name + "|" + sum.substr(0, 32) + "\n";
        }
    EXPECT_EQ(files["files.txt"], expected);

    auto data = AssetBundle::loadFromFile(out + "/data/data");
    auto manifest = data->loadAsset<BundleManifest>(BundleManifest::kEntryName);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->getAllAssetBundles(), (std::vector<std::string>{"common", "login"}));
    EXPECT_EQ(manifest->getAllDependencies("login"), std::vector<std::string>{"common"});

    auto common = AssetBundle::loadFromFile(out + "/data/common");
    EXPECT_EQ(common->getAllAssetNames(),
              (std::vector<std::string>{"button", "click", "config.json", "icon_left", "icon_right", "icon"}));
    auto right = common->loadAsset<Sprite>("icon_right");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->rect(), Rect(4, 0, 4, 4));
    EXPECT_EQ(right->pivot(), Vector2(0, 0));
    EXPECT_EQ(right->pixelsPerUnit(), 50); // from the sidecar's top level
    EXPECT_EQ(common->loadAsset<Sprite>("icon_left")->border(), Vector4(1, 1, 1, 1));
    auto button = common->loadAsset<Sprite>("button");
    EXPECT_EQ(button->rect(), Rect(0, 0, 6, 6));
    EXPECT_EQ(button->pivot(), Vector2(0.5f, 0.5f));

    // The template named after its bundle is the main object and finds its references.
    auto login = AssetBundle::loadFromFile(out + "/data/login");
    EXPECT_EQ(login->getAllAssetNames().front(), "Login");
    auto tpl = std::dynamic_pointer_cast<Template>(login->mainAsset());
    ASSERT_TRUE(tpl);
    SceneObject* copy = tpl->instantiate();
    EXPECT_EQ(copy->getComponent<Emblem>()->sprite, common->loadAsset<Sprite>("icon_left"));
    EXPECT_EQ(copy->getComponent<Emblem>()->notes->text(), "hello");

    auto scripts = AssetBundle::loadFromFile(out + "/Android/Android")->loadAsset<BundleManifest>("manifest");
    EXPECT_EQ(scripts->getAllAssetBundles(), (std::vector<std::string>{"lua", "lua_ui_main"}));
    auto ui = AssetBundle::loadFromFile(out + "/Android/lua_ui_main");
    EXPECT_EQ(ui->loadAsset<TextAsset>("Login.lua.bytes")->text(), "return {}");
    EXPECT_EQ(AssetBundle::loadFromFile(out + "/Android/lua")->getAllAssetNames(), std::vector<std::string>{"Main.lua.bytes"});
}

TEST_F(ContentPackerTest, OutputIsDeterministicAndStaleFilesGo)
{
    pack(out, 1);
    pack(temp->str() + "/again", 8);
    EXPECT_EQ(allFiles(out), allFiles(temp->str() + "/again"));

    // A bundle removed from the source leaves the output and the list at the next build.
    write("bundles/old/a.txt", "old");
    pack(out);
    ASSERT_TRUE(fs::exists(out + "/data/old"));
    fs::remove_all(src + "/bundles/old");
    PackResult r = pack(out);
    EXPECT_EQ(r.removed, std::vector<std::string>{"data/old"});
    EXPECT_EQ(allFiles(out), allFiles(temp->str() + "/again"));
}

TEST_F(ContentPackerTest, BrokenInputIsRefusedNamingTheFile)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string expected; // "{src}" stands for the source folder
    };
    const std::string login = "Failed to pack '{src}/bundles/login/Login.prefab.json': ";
    auto withEmblem = [](const std::string& ref) {
        return R"({"name": "Login", "components": [{"type": "Emblem", "sprite": )" + ref + "}]}";
    };
    const Case cases[] = {
        {"template not JSON", [&] { write("bundles/login/Login.prefab.json", "{\"name\": "); },
         "Failed to load '{src}/bundles/login/Login.prefab.json': broken JSON"},
        // A number out of range and a reference whose bundle is no string stopped the packer itself.
        {"number out of range", [&] { write("bundles/login/Login.prefab.json", R"({"name": "L", "layer": 1e999})"); },
         "Failed to load '{src}/bundles/login/Login.prefab.json': broken JSON"},
        {"reference bundle not a string", [&] { write("bundles/login/Login.prefab.json", withEmblem(R"({"asset": "x", "bundle": 5})")); },
         "the reference's \"bundle\" must be a string"},
        {"clip member of the wrong type",
         [&] { write("bundles/login/walk.clip.json", R"({"tracks": [{"path": 5, "property": "x", "keys": []}]})"); },
         "Failed to load clip '{src}/bundles/login/walk.clip.json': "},
        {"unknown component", [&] { write("bundles/login/Login.prefab.json", R"({"name": "L", "components": [{"type": "Nope"}]})"); },
         "object 'L', unknown component type 'Nope'"},
        {"missing bundle", [&] { write("bundles/login/Login.prefab.json", withEmblem(R"({"asset": "x", "bundle": "shop"})")); },
         login + "it refers to 'x' in bundle 'shop', which does not exist."},
        {"missing object", [&] { write("bundles/login/Login.prefab.json", withEmblem(R"({"asset": "click", "bundle": "common"})")); },
         login + "it refers to sprite 'click' in bundle 'common', which holds none by that name."},
        {"image does not decode", [&] { write("bundles/Common/bad.png", "\x89PNG broken"); },
         "Failed to pack '{src}/bundles/Common/bad.png': the image does not decode"},
        {"sound does not decode", [&] { write("bundles/Common/bad.wav", "RIFF...."); }, "bad.wav': the sound does not decode"},
        {"bundle names clash", [&] { write("bundles/COMMON/x.txt", "x"); },
         "Failed to pack '{src}/bundles/Common': its bundle name 'common' clashes with '{src}/bundles/COMMON'"},
        {"object names clash", [&] { write("bundles/Common/Button.jpg", test::makePng(2, 2)); },
         "object 'button' clashes with the object of '{src}/bundles/Common/Button.jpg' once lower-cased"},
        {"scripts clash", [&] { write("lua/main.lua", ""); }, "script 'main.lua' clashes with '{src}/lua/Main.lua'"},
        {"reserved bundle name", [&] { write("bundles/data/x.txt", "x"); }, "the name 'data' is the asset manifest's"},
        {"bad version", [&] { write("version.txt", "1.2.3"); }, "the version '1.2.3' is not of the form major.minor"},
        {"sprite outside image",
         [&] { write("bundles/Common/icon.png.json", R"({"sprites": [{"name": "icon_left", "rect": [6, 0, 4, 4]}]})"); },
         "sprite 'icon_left' does not lie inside the image of 8 x 4 pixels"},
        {"unknown sidecar key", [&] { write("bundles/Common/icon.png.json", R"({"pivto": [0, 0]})"); },
         "unknown sprite setting \"pivto\""},
        {"picture over the texture budget", [&] { pixelBudget = 6 * 6 - 1; }, // icon.png's 8 x 4 fit
         "Failed to pack '{src}/bundles/Common/button.png': the picture is 6 x 6 pixels, over the texture budget of 35 pixels"},
        // A script that does not compile was packed and failed only on the device.
        {"syntax error", [&] { write("lua/ui/main/Login.lua", "local t = {}\nfunction t.f()\n  print((1)\nend\nreturn t"); },
         "Failed to pack '{src}/lua/ui/main/Login.lua': line 4: ')' expected (to close '(' at line 3) near 'end'."},
        // An application directory packed to "0 asset bundles and 0 script bundles" and exit 0.
        {"no content source", [&] { fs::remove_all(src + "/bundles"); fs::remove_all(src + "/lua"); write("app.json", "{}"); },
         "Failed to pack '{src}': it is an application directory; its content source is the folder with bundles/ and lua/"},
        {"empty folder", [&] { fs::remove_all(src + "/bundles"); fs::remove_all(src + "/lua"); },
         "Failed to pack '{src}': it holds neither bundles/ nor lua/."},
    };
    int n = 0;
    for (const auto& c : cases) {
        src = temp->str() + "/case" + std::to_string(++n);
        pixelBudget = 0;
        makeTree();
        c.change();
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("{src}")) != std::string::npos;)
            expected.replace(at, 5, src);
        std::string error = packError();
        EXPECT_NE(error.find(expected), std::string::npos) << c.what << ": " << error;
    }
}

// Bytecode takes the source's place in the script bundles and keeps its line numbers for errors.
TEST_F(ContentPackerTest, ScriptsCanShipAsBytecode)
{
    write("lua/ui/main/Login.lua", "local t = {}\nfunction t.fail() error('login broke') end\nreturn t");
    PackOptions o;
    o.source = src;
    o.output = out;
    o.bytecode = true;
    ContentPacker::pack(o);
    auto bundle = AssetBundle::loadFromFile(out + "/Android/lua_ui_main");
    ASSERT_TRUE(bundle);
    std::string chunk = bundle->loadAsset<TextAsset>("Login.lua.bytes")->text();
    EXPECT_EQ(chunk.rfind("\x1bLJ", 0), 0u);
    EXPECT_EQ(chunk.find("login broke') end"), std::string::npos);

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=ignored"), 0);
    lua_call(L, 0, 1);
    lua_getfield(L, -1, "fail");
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "ui/main/Login.lua:2: login broke");
    lua_close(L);
}

TEST_F(ContentPackerTest, ASigningKeyAddsAVerifiableSignatureAndAnUnsignedBuildDropsIt)
{
    auto keys = ManifestSignature::generate();
    temp->write("keys/k.pem", keys.privatePem);
    PackResult r = pack(out, 0, temp->str() + "/keys/k.pem");
    EXPECT_TRUE(r.isSigned);
    EXPECT_EQ(r.publicKey, keys.publicKey);
    auto files = allFiles(out);
    std::string why;
    auto sig = ManifestSignature::check(keys.publicKey, files["content.sig"], &why);
    ASSERT_TRUE(sig) << why;
    EXPECT_TRUE(sig->vouchesForVersion(files["version.txt"], &why));
    EXPECT_TRUE(sig->vouchesForFileList(files["files.txt"], &why));
    EXPECT_EQ(files["files.txt"].find("content.sig"), std::string::npos);

    r = pack(out);
    EXPECT_FALSE(r.isSigned);
    EXPECT_EQ(r.removed, std::vector<std::string>{"content.sig"});
    EXPECT_FALSE(fs::exists(out + "/content.sig"));

    // A key that cannot be used fails the build before anything is written.
    fs::remove_all(out);
    temp->write("keys/bad.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    EXPECT_EQ(packError(temp->str() + "/keys/none.pem"), "Failed to pack '" + temp->str() +
                                                              "/keys/none.pem': cannot read the signing key (No such "
                                                              "file or directory).");
    EXPECT_EQ(packError(temp->str() + "/keys/bad.pem"), "Failed to pack '" + temp->str() +
                                                             "/keys/bad.pem': the signing key is unusable: not a PEM "
                                                             "private key.");
    EXPECT_FALSE(fs::exists(out));
}
