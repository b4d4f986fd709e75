/*
 * Finds objects in the scene hierarchy and makes small changes to them and to tween sequences. The
 * path lookups all end in resolve(), which goes down one level per name, while the lookups by bare
 * name walk the whole subtree. Handles are turned into pointers by present() at the start of a
 * call, so an absent start ends it early. No state is kept between calls, and the returned
 * pointers are plain ones that the caller does not own.
 */
#include "shell/ui/GameObjectUtil.h"

#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "shell/ui/GridController.h"

#include <stdexcept>
#include <string_view>

namespace nacre {

namespace {

// Compares whole names and never backtracks: "a/b" takes the first child "a" and looks for "b"
// only there, even if a second "a" has one. A leading, doubled or trailing slash makes an empty
// part, which matches only a child with an empty name.
Node* resolve(Node* start, std::string_view path)
{
    Node* n = start;
    for (;;) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        Node* next = nullptr;
        // Re-read the count each step: the children may change under us.
        for (size_t i = 0; i < n->childCount(); ++i) {
            Node* c = n->child(i);
            if (c && c->sceneObject()->name() == part) {
                next = c;
                break;
            }
        }
        if (!next)
            return nullptr;
        n = next;
        if (slash == std::string_view::npos)
            return n;
        // The last part has already returned above. Without that, npos + 1 would wrap to 0 and the
        // same name would be sought again one level down.
        path.remove_prefix(slash + 1);
    }
}

// None and destroyed alike; an object whose destruction waits for the end of the frame is still there.
template <class T>
T* present(const Handle<T>& h)
{
    return h.get();
}

void collect(Node* node, const std::string& name, std::vector<Node*>& out)
{
    if (node->sceneObject()->name() == name)
        out.push_back(node);
    for (size_t i = 0; i < node->childCount(); ++i)
        if (Node* c = node->child(i))
            collect(c, name, out);
}

} // namespace

SceneObject* GameObjectUtil::GetChild(Handle<SceneObject> go, const std::string& path)
{
    SceneObject* o = present(go);
    if (!o)
        return nullptr;
    if (path.empty())
        return o;
    Node* n = resolve(&o->node(), path);
    return n ? n->sceneObject() : nullptr;
}

SceneObject* GameObjectUtil::GetChild(Handle<Node> node, const std::string& path)
{
    Node* n = GetTranChild(node, path);
    return n ? n->sceneObject() : nullptr;
}

Node* GameObjectUtil::GetTranChild(Handle<Node> node, const std::string& path)
{
    Node* n = present(node);
    if (!n)
        return nullptr;
    return path.empty() ? n : resolve(n, path);
}

// An empty name finds nothing, unlike an empty path in GetChild, which gives the start itself.
SceneObject* GameObjectUtil::GetChildRecursively(Handle<SceneObject> go, const std::string& name)
{
    SceneObject* o = present(go);
    if (!o || name.empty())
        return nullptr;
    if (o->name() == name)
        return o;
    Node& n = o->node();
    for (size_t i = 0; i < n.childCount(); ++i)
        if (Node* c = n.child(i))
            if (SceneObject* found = GetChildRecursively(c->sceneObject(), name))
                return found;
    return nullptr;
}

// An empty vector means that the start exists but nothing matched. A match does not end the walk,
// so nodes of that name below another match are listed too.
std::optional<std::vector<Node*>> GameObjectUtil::GetTranChilds(Handle<Node> node, const std::string& name)
{
    Node* n = present(node);
    if (!n)
        return std::nullopt;
    std::vector<Node*> out;
    collect(n, name, out);
    return out;
}

GridSimulation::Controller* GameObjectUtil::GetGridController(Handle<SceneObject> go, const std::string& path)
{
    SceneObject* o = GetChild(go, path);
    if (!o)
        throw std::runtime_error("GetGridController: no object at '" + path + "'");
    return o->getComponent<GridSimulation::Controller>();
}

void GameObjectUtil::SetLayerRecursively(Handle<SceneObject> go, int layer)
{
    if (SceneObject* o = present(go))
        SetLayerRecursively(Handle<Node>(&o->node()), layer);
}

void GameObjectUtil::SetLayerRecursively(Handle<Node> node, int layer)
{
    Node* n = present(node);
    if (!n)
        return;
    for (size_t i = 0; i < n->childCount(); ++i)
        if (Node* c = n->child(i))
            SetLayerRecursively(Handle<Node>(c), layer);
    n->sceneObject()->setLayer(layer);
}

// Compares direct children only, and keeps each one of that name. The forward index loop relies on
// the deferred destruction: if children left the list at once, the one after each removed child
// would be skipped.
void GameObjectUtil::RemoveAllChildButName(Handle<SceneObject> go, const std::string& name)
{
    SceneObject* o = present(go);
    if (!o)
        return;
    Node& n = o->node();
    for (size_t i = 0; i < n.childCount(); ++i)
        if (Node* c = n.child(i); c && c->sceneObject()->name() != name)
            World::get().destroy(c->sceneObject());
}

std::shared_ptr<Sequence> GameObjectUtil::CreateDOTween() { return TweenManager::sequence(); }

// A null sequence is ignored, here and in the two functions below.
void GameObjectUtil::AppendCallback(const std::shared_ptr<Sequence>& sequence, TweenCallback callback)
{
    if (sequence)
        sequence->appendCallback(std::move(callback));
}

void GameObjectUtil::AppendInterval(const std::shared_ptr<Sequence>& sequence, float seconds)
{
    if (sequence)
        sequence->appendInterval(seconds);
}

void GameObjectUtil::Pause(const std::shared_ptr<Sequence>& sequence)
{
    if (sequence)
        sequence->pause();
}

} // namespace nacre
