#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace kernel {

class Object;

// Run-time class record: name, superclass, allocator and a count of live instances, so a leaked
// object shows in a test. Classes become creatable by name once their module is loaded (Module.h).
class MetaClass {
public:
    using Allocator = Object* (*)();

    MetaClass(const char* name, const MetaClass* superClass, Allocator allocator);
    MetaClass(const MetaClass&) = delete;
    MetaClass& operator=(const MetaClass&) = delete;

    const char* name() const { return m_name; }
    const MetaClass* superClass() const { return m_super; }
    // True when this class is `className` or derives from it.
    bool conformsTo(const char* className) const;
    // A new instance with a retain count of 1; null for an abstract class.
    Object* alloc() const;
    int instanceCount() const { return m_instances.load(); }

    // The factory: creates an instance of a registered class by its name; null when none is known.
    static Object* allocClassWithName(const char* className);
    static const MetaClass* find(const char* className);
    static void registerClass(const MetaClass* meta);
    static void unregisterClass(const MetaClass* meta);

private:
    friend class Object;
    const char* m_name;
    const MetaClass* m_super;
    Allocator m_allocator;
    mutable std::atomic<int> m_instances { 0 };
};

// Reference-counted base of every kernel-side object. Objects start with one reference, held by
// their creator; the last release deletes them.
class Object {
public:
    static const MetaClass gMetaClass;
    virtual const MetaClass* getMetaClass() const { return &gMetaClass; }

    void retain() const;
    void release() const;
    int getRetainCount() const { return m_refs.load(); }

    // Class test by name along the class chain; services may add names they stand in for.
    virtual bool metaCast(const char* className) const;

    // Live kernel objects of every class, for leak checks.
    static int liveObjects();

protected:
    Object();
    virtual ~Object();
    // Called once by the derived constructor chain's most derived class; see KERNEL_DEFINE_CLASS.
    void countInstance(const MetaClass* meta);

private:
    mutable std::atomic<int> m_refs { 1 };
    const MetaClass* m_counted = nullptr;
};

// Dynamic cast by class, null-safe, as kernel code writes it.
template <class T> T* dynamicCast(Object* o)
{
    return o != nullptr && o->metaCast(T::gMetaClass.name()) ? dynamic_cast<T*>(o) : nullptr;
}
template <class T> const T* dynamicCast(const Object* o)
{
    return o != nullptr && o->metaCast(T::gMetaClass.name()) ? dynamic_cast<const T*>(o) : nullptr;
}

// Owning reference for kernel-side code that is not the kernel extension itself.
template <class T> class Ref {
public:
    Ref() = default;
    // Adopts a reference the caller already holds (a fresh object, or one it retained).
    static Ref adopt(T* p)
    {
        Ref r;
        r.m_p = p;
        return r;
    }
    // Takes a new reference of its own.
    static Ref share(T* p)
    {
        if (p != nullptr)
            p->retain();
        return adopt(p);
    }
    Ref(const Ref& o)
        : m_p(o.m_p)
    {
        if (m_p != nullptr)
            m_p->retain();
    }
    Ref(Ref&& o) noexcept
        : m_p(std::exchange(o.m_p, nullptr))
    {
    }
    Ref& operator=(Ref o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~Ref()
    {
        if (m_p != nullptr)
            m_p->release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

} // namespace kernel

// Declares the class record and the default constructor of a kernel class (inside its class body).
#define KERNEL_DECLARE_CLASS(Class)                                                                                    \
public:                                                                                                                \
    static const ::kernel::MetaClass gMetaClass;                                                                       \
    const ::kernel::MetaClass* getMetaClass() const override                                                           \
    {                                                                                                                  \
        return &gMetaClass;                                                                                            \
    }                                                                                                                  \
    Class();                                                                                                           \
                                                                                                                       \
private:

// Defines the class record and the default constructor of a class that can be created by name.
#define KERNEL_DEFINE_CLASS(Class, Super)                                                                              \
    const ::kernel::MetaClass Class::gMetaClass(                                                                       \
        #Class, &Super::gMetaClass, []() -> ::kernel::Object* { return new Class; });                                  \
    Class::Class()                                                                                                     \
    {                                                                                                                  \
        countInstance(&gMetaClass);                                                                                    \
    }

// The same for an abstract class, which cannot be created by name.
#define KERNEL_DEFINE_ABSTRACT_CLASS(Class, Super)                                                                     \
    const ::kernel::MetaClass Class::gMetaClass(#Class, &Super::gMetaClass, nullptr);                                  \
    Class::Class()                                                                                                     \
    {                                                                                                                  \
        countInstance(&gMetaClass);                                                                                    \
    }
