// The loaded protocol-buffers schema: a descriptor pool plus, per type, the compiled field tables
// that drive the conversion between Lua tables and wire bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>

struct lua_State;

namespace nacre {

// Same numbering as descriptor.proto's FieldDescriptorProto.Type.
enum class PbKind : uint8_t {
    Double = 1, Float, Int64, UInt64, Int32, Fixed64, Fixed32, Bool, String, Group, Message, Bytes,
    UInt32, Enum, SFixed32, SFixed64, SInt32, SInt64,
};

// Key under which a decoded table keeps the bytes of fields its type does not know. It cannot
// be a field name, since field names are identifiers.
inline constexpr const char* kPbUnknownKey = "@unknown";

const char* pbKindName(PbKind kind);
uint32_t pbKindWireType(PbKind kind);

struct PbMessage;
struct PbEnum;

struct PbType {
    bool isEnum = false;
    bool hidden = false;      // removed by pb.clear(name); still reachable from fields that use it
    std::string name;         // full name without the leading dot
};

struct PbEnum : PbType {
    const google::protobuf::EnumDescriptor* descriptor = nullptr;
    int tableRef = -2;        // Lua table mapping number -> name and name -> number
};

struct PbField {
    const google::protobuf::FieldDescriptor* descriptor = nullptr;
    uint32_t number = 0;
    PbKind kind = PbKind::Int32;
    uint32_t key = 0;         // number << 3 | wire type of a single value
    bool repeated = false;
    bool packed = false;      // written packed; both forms are read
    bool packable = false;
    bool number64 = false;    // single numeric value: tried first as a plain Lua number
    bool map = false;
    bool presence = false;    // written even when it holds the default value
    bool hasDefault = false;  // appears in the type's defaults table
    int oneofName = 0;        // names-table index of its real oneof, 0 if none
    int nameIndex = 0;        // names-table index of the field name
    const PbMessage* message = nullptr;
    const PbEnum* enumType = nullptr;
};

struct PbMessage : PbType {
    const google::protobuf::Descriptor* descriptor = nullptr;
    std::vector<PbField> fields;           // ascending field number: the order of writing
    std::vector<int> declared;             // indexes into fields in declaration order
    std::vector<int32_t> byNumber;         // dense number -> index into fields, -1 if none
    std::unordered_map<uint32_t, int> sparse; // numbers beyond the dense range
    bool isMap = false;
    bool proto3 = false;
    bool anyDefaults = false;
    int tableSize = 0;                     // hash slots a decoded table may need
    int namesRef = -2;                     // Lua array: field names, then oneof names; [0] the unknown key
    mutable int defaultsRef = -2;          // built on demand, dropped when options change
    mutable int metaRef = -2;

    const PbField* find(uint32_t number) const {
        if (number < byNumber.size()) {
            int i = byNumber[number];
            return i < 0 ? nullptr : &fields[static_cast<size_t>(i)];
        }
        auto it = sparse.find(number);
        return it == sparse.end() ? nullptr : &fields[static_cast<size_t>(it->second)];
    }
};

class PbSchema {
public:
    PbSchema() = default;
    PbSchema(const PbSchema&) = delete;
    PbSchema& operator=(const PbSchema&) = delete;

    // Builds the pool from the files (each file's imports among them or among the runtime's
    // well-known types) and compiles every type; false with a reason when the files do not build.
    bool build(lua_State* L, const std::vector<google::protobuf::FileDescriptorProto>& files, std::string& error);

    // Drops every Lua reference the schema holds; call before destroying it.
    void release(lua_State* L);
    // Drops the cached defaults tables, whose contents depend on the decoding options.
    void dropDefaults(lua_State* L);

    int typesRef() const { return m_typesRef; }
    const std::deque<PbMessage>& messages() const { return m_messages; }
    const std::deque<PbEnum>& enums() const { return m_enums; }
    const std::vector<const PbType*>& order() const { return m_order; }
    const google::protobuf::DescriptorPool* pool() const { return m_pool.get(); }

private:
    void compileFile(lua_State* L, const google::protobuf::FileDescriptor* file);
    void addMessage(lua_State* L, const google::protobuf::Descriptor* d);
    void addEnum(lua_State* L, const google::protobuf::EnumDescriptor* d);
    void registerName(lua_State* L, const PbType* type);
    void compileFields(lua_State* L, PbMessage& m);

    std::unique_ptr<google::protobuf::SimpleDescriptorDatabase> m_files;
    std::unique_ptr<google::protobuf::DescriptorPoolDatabase> m_builtin;
    std::unique_ptr<google::protobuf::MergedDescriptorDatabase> m_database;
    std::unique_ptr<google::protobuf::DescriptorPool::ErrorCollector> m_errors;
    std::unique_ptr<google::protobuf::DescriptorPool> m_pool;
    std::deque<PbMessage> m_messages;
    std::deque<PbEnum> m_enums;
    std::vector<const PbType*> m_order;
    std::unordered_map<const google::protobuf::Descriptor*, PbMessage*> m_byDescriptor;
    std::unordered_map<const google::protobuf::EnumDescriptor*, PbEnum*> m_enumByDescriptor;
    int m_typesRef = -2;
};

} // namespace nacre
