// Objects by path from the application's own resources/ folder: templates, sprites and their
// textures, texts, sound clips, animation clips and controllers, read and decoded at their first
// load and shared afterwards. A path is "/"-separated, relative to the folder, and names a file
// with or without its extension ("enemies/bat" finds enemies/bat.prefab.json or enemies/bat.png).
#pragma once

#include "engine/core/AsyncOperation.h"
#include "engine/core/Asset.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

// A path that is not the folder's to give ("..", absolute, a link out of it): a misuse, raised
// to the caller rather than logged.
class ResourcePathError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class ResourceRequest;

class Resources {
public:
    // <application path>/resources unless set (tests, tools).
    static std::string folder();
    static void setFolder(std::string folder);

    // The object at path, of the kind asked for ("template", "sprite", "texture", "text",
    // "audio", "clip", "controller"; empty: the first of these the path has, in that order).
    // Null, with an error logged naming the file and the problem, when there is none or it does
    // not decode (a broken file is read once: later loads give null quietly until unloadUnused).
    // Main thread. Throws ResourcePathError for a refused path, std::invalid_argument for an
    // unknown kind.
    static AssetPtr load(std::string_view path, std::string_view kind = {});
    // Every object of the kind below a folder ("" the whole folder), in path order; an image
    // with several sprites gives each.
    static std::vector<AssetPtr> loadAll(std::string_view folder, std::string_view kind = {});
    // The same as load, with the file read and pictures decoded on a worker; the request is done
    // on a later frame, never inside the call. Throws as load does for a refused path or kind.
    static std::shared_ptr<ResourceRequest> loadAsync(std::string_view path, std::string_view kind = {});
    // Lets go of every loaded object nobody else holds (and of broken files, to be tried again);
    // returns how many objects.
    static int unloadUnused();
    // Forgets every loaded object (a new world, tests).
    static void clear();

    // The kinds by their name; a script class name ("Sprite", "Texture2D", "AudioClip",
    // "TextAsset", "Template", "AnimationClip", "AnimatorController") counts too. Empty for a name
    // that is none.
    static std::string kindNamed(std::string_view name);
};

class ResourceRequest : public AsyncOperation {
public:
    // Null until done, and when the load failed.
    const AssetPtr& asset() const { return m_asset; }
    const std::string& path() const { return m_path; }
    // Empty on success.
    const std::string& error() const { return m_error; }

private:
    friend class Resources;
    void finish(AssetPtr asset, std::string error);
    std::string m_path;
    AssetPtr m_asset;
    std::string m_error;
};

} // namespace nacre
