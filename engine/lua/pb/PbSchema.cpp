/*
 * Turns protobuf file descriptors into flat tables of messages, enums and fields. build lets a
 * DescriptorPool link the files, then works in two passes: compileFile registers the types, and
 * compileFields fills in the fields once the types they point to exist. Field names, enum values
 * and the type lookup live in Lua tables held by registry references, so release must run while
 * that Lua state is still open.
 */
#include "engine/lua/pb/PbSchema.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/api.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/source_context.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include <algorithm>
#include <unordered_set>

#include <lua.hpp>

#include "engine/lua/pb/PbWire.h"

namespace nacre {

namespace gp = google::protobuf;

namespace {

// A well-known type's file is in the generated pool only when its code is linked in; with the
// runtime linked from its archive nothing else would pull these in, and imports of them would fail.
[[gnu::used]] const void* const kWellKnownTypes[] = {
    &gp::_Any_default_instance_,       &gp::_Api_default_instance_,        &gp::_Duration_default_instance_,
    &gp::_Empty_default_instance_,     &gp::_FieldMask_default_instance_,  &gp::_SourceContext_default_instance_,
    &gp::_Struct_default_instance_,    &gp::_Timestamp_default_instance_,  &gp::_Type_default_instance_,
    &gp::_DoubleValue_default_instance_,
};

// Collects the pool's build errors into one readable text.
class PoolErrors : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*,
                  ErrorLocation, const std::string& message) override {
        if (!text.empty()) text += "; ";
        text += filename;
        if (!element.empty()) text += " (" + element + ")";
        text += ": " + message;
    }
    std::string text;
};

// Resetting to LUA_NOREF makes a second call harmless; without it, a slot that Lua had since
// handed out again could be freed.
void unref(lua_State* L, int& ref) {
    if (ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

} // namespace

// The table is indexed by the kind's number, which compileFields takes straight from protobuf's
// field type: 9 gives string. The order of the names must therefore follow that numbering.
const char* pbKindName(PbKind kind) {
    static const char* const names[] = {"", "double", "float", "int64", "uint64", "int32",
        "fixed64", "fixed32", "bool", "string", "group", "message", "bytes", "uint32", "enum",
        "sfixed32", "sfixed64", "sint32", "sint64"};
    return names[static_cast<int>(kind)];
}

// Gives the wire type of one element. A packed field still gets its element's type here, not the
// length-delimited one.
uint32_t pbKindWireType(PbKind kind) {
    switch (kind) {
    case PbKind::Double: case PbKind::Fixed64: case PbKind::SFixed64: return PbWireFixed64;
    case PbKind::Float: case PbKind::Fixed32: case PbKind::SFixed32: return PbWireFixed32;
    case PbKind::String: case PbKind::Bytes: case PbKind::Message: return PbWireBytes;
    case PbKind::Group: return PbWireStartGroup;
    default: return PbWireVarint;
    }
}

bool PbSchema::build(lua_State* L, const std::vector<gp::FileDescriptorProto>& files, std::string& error) {
    m_files = std::make_unique<gp::SimpleDescriptorDatabase>();
    for (const auto& f : files) m_files->Add(f);
    // Imports of the runtime's own files (descriptor.proto, the well-known types) resolve even
    // when a set leaves them out.
    m_builtin = std::make_unique<gp::DescriptorPoolDatabase>(*gp::DescriptorPool::generated_pool());
    // The set's own files come first, so they win over a runtime file of the same name. The merged
    // database keeps plain pointers to both sources and the pool reads from it on demand, so all
    // of them must live as long as the pool.
    m_database = std::make_unique<gp::MergedDescriptorDatabase>(m_files.get(), m_builtin.get());
    auto errors = std::make_unique<PoolErrors>();
    PoolErrors* errorText = errors.get();
    m_errors = std::move(errors);
    m_pool = std::make_unique<gp::DescriptorPool>(m_database.get(), m_errors.get());

    std::vector<const gp::FileDescriptor*> built;
    for (const auto& f : files) {
        // The pool builds a file and its imports during this lookup, so link errors surface here.
        // Failing at this point leaves no new registry reference behind.
        const gp::FileDescriptor* fd = m_pool->FindFileByName(f.name());
        if (!fd) {
            error = errorText->text.empty() ? "cannot build '" + f.name() + "' (missing import?)" : errorText->text;
            return false;
        }
        built.push_back(fd);
    }

    lua_newtable(L);
    m_typesRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Imports first, so that types are listed in an order a reader can follow.
    std::unordered_set<const gp::FileDescriptor*> seen;
    std::vector<const gp::FileDescriptor*> ordered;
    // Goes depth first through the imports: when a imports b and b imports c, the order is c, b,
    // a. The seen set keeps a shared import from being added twice.
    auto visit = [&](auto&& self, const gp::FileDescriptor* fd) -> void {
        if (!seen.insert(fd).second) return;
        for (int i = 0; i < fd->dependency_count(); ++i) self(self, fd->dependency(i));
        ordered.push_back(fd);
    };
    for (const auto* fd : built) visit(visit, fd);
    for (const auto* fd : ordered) compileFile(L, fd);
    // Needs a pass of its own, because a field may refer to a message declared later, or to its
    // own.
    for (auto& m : m_messages) compileFields(L, m);
    return true;
}

void PbSchema::compileFile(lua_State* L, const gp::FileDescriptor* file) {
    for (int i = 0; i < file->enum_type_count(); ++i) addEnum(L, file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); ++i) addMessage(L, file->message_type(i));
}

void PbSchema::addMessage(lua_State* L, const gp::Descriptor* d) {
    // m_byDescriptor and m_order keep this address, so m_messages must not move its elements as it
    // grows.
    PbMessage& m = m_messages.emplace_back();
    m.name = d->full_name();
    m.descriptor = d;
    m.isMap = d->options().map_entry();
    m.proto3 = d->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
    m_byDescriptor[d] = &m;
    registerName(L, &m);
    for (int i = 0; i < d->enum_type_count(); ++i) addEnum(L, d->enum_type(i));
    for (int i = 0; i < d->nested_type_count(); ++i) addMessage(L, d->nested_type(i));
}

void PbSchema::addEnum(lua_State* L, const gp::EnumDescriptor* d) {
    PbEnum& e = m_enums.emplace_back();
    e.isEnum = true;
    e.name = d->full_name();
    e.descriptor = d;
    m_enumByDescriptor[d] = &e;
    lua_createtable(L, 0, d->value_count() * 2);
    // Aliases share a number; the first name declared is the one decoding gives.
    for (int i = d->value_count() - 1; i >= 0; --i) {
        // With A = 1 and B = 1, B is written under 1 first and then replaced by A, while both
        // names still give 1.
        const gp::EnumValueDescriptor* v = d->value(i);
        lua_pushstring(L, v->name().c_str());
        lua_pushnumber(L, v->number());
        lua_rawset(L, -3);
        lua_pushstring(L, v->name().c_str());
        lua_rawseti(L, -2, v->number());
    }
    e.tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    registerName(L, &e);
}

// Both game.Hero and .game.Hero lead to the same entry. The stored value is a bare pointer, valid
// only as long as the schema lives.
void PbSchema::registerName(lua_State* L, const PbType* type) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_typesRef);
    lua_pushlstring(L, type->name.data(), type->name.size());
    lua_pushlightuserdata(L, const_cast<PbType*>(type));
    lua_rawset(L, -3);
    std::string dotted = "." + type->name;
    lua_pushlstring(L, dotted.data(), dotted.size());
    lua_pushlightuserdata(L, const_cast<PbType*>(type));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    m_order.push_back(type);
}

void PbSchema::compileFields(lua_State* L, PbMessage& m) {
    const gp::Descriptor* d = m.descriptor;
    int count = d->field_count();
    std::vector<const gp::FieldDescriptor*> sorted;
    for (int i = 0; i < count; ++i) sorted.push_back(d->field(i));
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->number() < b->number(); });

    // Layout of the names array: 0 is the unknown-fields key, 1 to count are the field names by
    // ascending number, then come the oneofs.
    lua_createtable(L, count + d->oneof_decl_count(), 0);
    uint32_t maxDense = 0;
    for (int i = 0; i < count; ++i) {
        const gp::FieldDescriptor* fd = sorted[static_cast<size_t>(i)];
        PbField& f = m.fields.emplace_back();
        f.descriptor = fd;
        f.number = static_cast<uint32_t>(fd->number());
        f.kind = static_cast<PbKind>(fd->type());
        // Field 2 of kind string gives 2 << 3 | 2, which is 18.
        f.key = f.number << 3 | pbKindWireType(f.kind);
        f.repeated = fd->is_repeated();
        f.packable = fd->is_packable();
        f.packed = fd->is_packed();
        f.map = fd->is_map();
        f.presence = fd->has_presence();
        f.number64 = !f.repeated && f.kind != PbKind::Bool && f.kind != PbKind::String &&
                     f.kind != PbKind::Bytes && f.kind != PbKind::Message && f.kind != PbKind::Group;
        f.nameIndex = i + 1;
        if (fd->message_type()) f.message = m_byDescriptor.at(fd->message_type());
        if (fd->enum_type()) f.enumType = m_enumByDescriptor.at(fd->enum_type());
        // With three fields the first oneof is at 4, the slot its name is given below.
        if (const gp::OneofDescriptor* o = fd->real_containing_oneof()) f.oneofName = count + o->index() + 1;
        // Fields in a oneof are left out, including the synthetic oneof of a proto3 optional
        // field, since there absence carries meaning.
        f.hasDefault = !f.repeated && f.kind != PbKind::Message && f.kind != PbKind::Group &&
                       !fd->containing_oneof();
        m.anyDefaults = m.anyDefaults || f.hasDefault;
        lua_pushstring(L, fd->name().c_str());
        lua_rawseti(L, -2, i + 1);
        if (f.number < 1024) maxDense = std::max(maxDense, f.number);
    }
    lua_pushstring(L, kPbUnknownKey);
    lua_rawseti(L, -2, 0);
    for (int i = 0; i < d->oneof_decl_count(); ++i) {
        lua_pushstring(L, d->oneof_decl(i)->name().c_str());
        lua_rawseti(L, -2, count + i + 1);
    }
    m.namesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m.tableSize = count + d->real_oneof_decl_count();

    // Numbers below 1024 are found by direct index, with -1 for gaps, larger ones through the
    // sparse map. Fields 1, 3 and 5000 give the entries -1, 0, -1, 1, and 5000 goes into sparse
    // with index 2.
    m.byNumber.assign(maxDense + 1, -1);
    for (size_t i = 0; i < m.fields.size(); ++i) {
        uint32_t n = m.fields[i].number;
        if (n <= maxDense) m.byNumber[n] = static_cast<int32_t>(i);
        else m.sparse[n] = static_cast<int>(i);
    }
    // If c = 3 is declared before a = 1, fields holds a, c and declared holds 1, 0.
    for (int i = 0; i < count; ++i) {
        const gp::FieldDescriptor* fd = d->field(i);
        auto it = std::find_if(m.fields.begin(), m.fields.end(), [&](const PbField& f) { return f.descriptor == fd; });
        m.declared.push_back(static_cast<int>(it - m.fields.begin()));
    }
}

// Frees the defaults tables and metatables while the names, enum tables and type lookup stay
// usable.
void PbSchema::dropDefaults(lua_State* L) {
    for (auto& m : m_messages) {
        unref(L, m.defaultsRef);
        unref(L, m.metaRef);
    }
}

// Gives up the registry references but leaves the C++ entries in place, so name and enum lookups
// through them no longer work afterwards.
void PbSchema::release(lua_State* L) {
    dropDefaults(L);
    for (auto& m : m_messages) unref(L, m.namesRef);
    for (auto& e : m_enums) unref(L, e.tableRef);
    unref(L, m_typesRef);
}

} // namespace nacre
