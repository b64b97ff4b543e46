/*
 * Implements run-time class records and reference-counted objects. A mutex-guarded name-to-record
 * table serves creation by name, atomic counters track live objects overall and per class, and the
 * last release deletes an object.
 */
#include "Object.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace kernel {

namespace {

struct ClassTable {
    std::mutex lock;
    std::map<std::string, const MetaClass*> classes;
};

ClassTable& classTable()
{
    static ClassTable table;
    return table;
}

std::atomic<int> gLiveObjects { 0 };

} // namespace

const MetaClass Object::gMetaClass("Object", nullptr, nullptr);

MetaClass::MetaClass(const char* name, const MetaClass* superClass, Allocator allocator)
    : m_name(name)
    , m_super(superClass)
    , m_allocator(allocator)
{
}

bool MetaClass::conformsTo(const char* className) const
{
    for (const MetaClass* m = this; m != nullptr; m = m->m_super) {
        if (std::strcmp(m->m_name, className) == 0)
            return true;
    }
    return false;
}

Object* MetaClass::alloc() const
{
    return m_allocator != nullptr ? m_allocator() : nullptr;
}

const MetaClass* MetaClass::find(const char* className)
{
    ClassTable& t = classTable();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.classes.find(className);
    return it == t.classes.end() ? nullptr : it->second;
}

Object* MetaClass::allocClassWithName(const char* className)
{
    const MetaClass* meta = className != nullptr ? find(className) : nullptr;
    return meta != nullptr ? meta->alloc() : nullptr;
}

void MetaClass::registerClass(const MetaClass* meta)
{
    ClassTable& t = classTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // Registering a second record under a name already present replaces the first.
    t.classes[meta->m_name] = meta;
}

void MetaClass::unregisterClass(const MetaClass* meta)
{
    ClassTable& t = classTable();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.classes.find(meta->m_name);
    // Only the record currently registered is removed, so unregistering an older record after a
    // same-named replacement leaves the newer one in place.
    if (it != t.classes.end() && it->second == meta)
        t.classes.erase(it);
}

Object::Object()
{
    ++gLiveObjects;
}

Object::~Object()
{
    if (m_counted != nullptr)
        --m_counted->m_instances;
    --gLiveObjects;
}

void Object::countInstance(const MetaClass* meta)
{
    // Each constructor of the chain calls this; the most derived one runs last and keeps the count.
    if (m_counted != nullptr)
        --m_counted->m_instances;
    // For a class C deriving from B, B's constructor counts one B, then C's moves that count from
    // B to C; ~Object later takes it off C.
    m_counted = meta;
    ++meta->m_instances;
}

void Object::retain() const
{
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void Object::release() const
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // acq_rel makes writes made through other references visible before the deletion.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool Object::metaCast(const char* className) const
{
    return getMetaClass()->conformsTo(className);
}

int Object::liveObjects()
{
    return gLiveObjects.load();
}

} // namespace kernel
