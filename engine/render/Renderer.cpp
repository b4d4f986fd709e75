/*
 * Tracks enabled renderers, checks sorting layers, decides when a material is shared or copied,
 * and derives world bounds from the quad a subclass supplies. The enabled list holds raw pointers,
 * so a renderer must be disabled before it is destroyed.
 */
#include "engine/render/Renderer.h"

#include "engine/core/Node.h"
#include "engine/core/Time.h"
#include "engine/render/SortingLayer.h"

#include <algorithm>
#include <stdexcept>

namespace nacre {

namespace {
std::vector<Renderer*>& enabledList()
{
    static std::vector<Renderer*> list;
    return list;
}
} // namespace

Renderer::Renderer() : m_sortingLayer(SortingLayer::defaultId()) {}

Renderer::~Renderer() = default;

const std::vector<Renderer*>& Renderer::enabledRenderers() { return enabledList(); }

void Renderer::onEnable()
{
    enabledList().push_back(this);
}

void Renderer::onDisable()
{
    // Order of enabling breaks ties in drawing, so the list keeps its order.
    auto& list = enabledList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
}

void Renderer::setSortingLayerID(int id)
{
    // An empty name is taken to mean that the id is unknown.
    if (SortingLayer::nameOf(id).empty())
        throw std::invalid_argument("no sorting layer has the id " + std::to_string(id));
    m_sortingLayer = id;
}

std::string Renderer::sortingLayerName() const { return SortingLayer::nameOf(m_sortingLayer); }

void Renderer::setSortingLayerName(const std::string& name)
{
    auto id = SortingLayer::idOf(name);
    if (!id) {
        std::string known;
        for (const auto& n : SortingLayer::names())
            known += (known.empty() ? "" : ", ") + n;
        throw std::invalid_argument("no sorting layer is called '" + name + "' (app.json render.sortingLayers has " +
                                    known + ")");
    }
    m_sortingLayer = *id;
}

void Renderer::setSharedMaterial(MaterialPtr m)
{
    m_material = std::move(m);
    // The next material() call copies again, even if the material given here was this renderer's
    // own instance.
    m_ownMaterial = false;
}

const MaterialPtr& Renderer::material()
{
    if (!m_ownMaterial) {
        // Other holders keep the old material untouched. A shared "Wood" yields a copy named "Wood
        // (Instance)".
        m_material = m_material ? std::make_shared<Material>(*m_material) : std::make_shared<Material>();
        m_material->setName((m_material->name().empty() ? "Material" : m_material->name()) + " (Instance)");
        m_ownMaterial = true;
    }
    return m_material;
}

Bounds Renderer::bounds() const
{
    RenderQuad q;
    const Affine& m = node().localToWorld();
    if (!renderQuad(q))
        return {m.t, {}};
    // Starts inside out so that the first corner sets both ends. All four corners count because of
    // rotation: a 2 x 2 quad turned 45 degrees about z has a box about 2.83 wide.
    Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (Vector2 c : {q.min, Vector2{q.max.x, q.min.y}, q.max, Vector2{q.min.x, q.max.y}}) {
        Vector3 w = m.apply(Vector3{c.x, c.y, 0});
        lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
        hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
    return {(lo + hi) * 0.5f, hi - lo};
}

// The never-drawn marker is tested first because adding 1 to it would wrap to 0. A renderer drawn
// in frame 10 stays visible while the frame count is at most 11.
bool Renderer::isVisible() const { return m_drawnFrame != ~uint64_t(0) && m_drawnFrame + 1 >= Time::frameCount(); }

} // namespace nacre
