// A named data field of a structure: one value per node, edge, face or
// volume of every mesh, on each element type the field is defined on.
// Values follow the elements through every mesh edit: each element holds a
// value slot, and the field keeps, per element type and mesh number, an
// array indexed by that slot. BaseData is the abstract base of the four
// kinds (DataFields.h); the slot managers call its hooks on every field.
#ifndef TERVAN_FIELDS_BASEDATA_H
#define TERVAN_FIELDS_BASEDATA_H

#include <string>

#include "mesh/Element.h"
#include "shell/Container.h"

class FieldServer;
class Mesh;

// Field names reach the structure and node-data files as blank-separated
// words, other formats inside quotes, and equation texts: like the names
// of solutions and materials they hold only letters, digits, '_', '.', '+'
// and '-', at most 255 of them.
bool SafeFieldName(const std::string& name);
// Throws TervanError "<where>: field name {<name>} refused: it may hold
// only letters, digits, '_', '.', '+' and '-' (at most 255)" for a name
// that is not safe.
void CheckFieldName(const std::string& name, const std::string& where);

class BaseData {
public:
    // Appends the new (unnamed) field to the structure's field list, which
    // owns it: fields are made with new and deleted only through that list.
    explicit BaseData(FieldServer& fs);
    // An unnamed field of src's structure, appended to its field list.
    BaseData(const BaseData& src);
    // Takes over the other field's structure.
    BaseData& operator=(const BaseData& o);
    virtual ~BaseData();

    bool operator==(const BaseData& o) const { return this == &o; }

    FieldServer& server() const { return *server_; }
    bool HasName() const { return named_; }
    const std::string& name() const { return name_; }
    // Names the field; null makes it unnamed. A name another field (or this
    // one) already bears prints "Creating Duplicate Name\t" and the name on
    // standard error; duplicates are allowed.
    void SetName(const char* name);
    void SetName(const std::string& name) { SetName(name.c_str()); }
    // Fields with the flag cleared are never written out.
    int storeFlag() const { return store_; }
    void SetStore(int s) { store_ = s; }
    // Defined on the type, store flag set and named.
    bool Store(int type) const;

    // The value slots of that element type on that mesh: the length of every
    // per-mesh array of that type and mesh.
    int SpaceRequired(int type, const Mesh& m) const;
    // The length of the per-mesh tables.
    int MaxSize() const;
    // Snapshot of the mesh's elements of every type the field is defined
    // on: nodes, edges, faces, volumes.
    ElementIter elements(Mesh& m) const;
    // Takes the field out of its structure's field list, which deletes it.
    void deleteme();

    // Hooks (element type arguments are Element::ElementType values).
    virtual void AddElement(int type);
    virtual void RemoveElement(int type);
    virtual bool DefinedOn(int type) const;
    virtual int Type() const { return 1; }
    virtual void Resize(int type, const Mesh& m, int oldSize, int newSize);
    virtual void Swap(const Element& a, const Element& b);
    // to's value becomes from's value.
    virtual void DataCopy(const Element& to, const Element& from);
    virtual void DataClear(const Element& e);
    virtual void UpdateMeshCnt(int type, int oldSize, int newSize);
    virtual void AddNewMesh(int type, const Mesh& m);
    virtual void CopyData(int type, int fromMesh, int fromSlot, int toMesh, int toSlot);

    // The place of the field in its structure's creation order.
    long serial() const { return serial_; }

private:
    FieldServer* server_;
    std::string name_;
    bool named_ = false;
    int store_ = 1;
    long serial_ = 0;
};

template <>
struct ContainerTraits<BaseData> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "BaseData"; }
};
TERVAN_CONTAINERS(BaseData);

#endif
