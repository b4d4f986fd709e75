/*
 * Numbers objects from 1 up and ties each to its life record.
 */
#include "engine/core/Object.h"

namespace nacre {

namespace {
uint64_t g_nextId = 1;
}

Object::Object() : m_id(g_nextId++), m_life(std::make_shared<ObjectLife>())
{
    m_life->object = this;
}

Object::~Object()
{
    m_life->object = nullptr;
}

} // namespace nacre
