/*
 * Keeps an in-memory tree of registry entries, with all state in one never-destroyed State guarded
 * by a single mutex. Entries are reference counted by handle and freed only once they are out of
 * the tree with no references left. attach links an entry under an in-tree parent, registerService
 * makes it visible to matching, and terminate unlinks a whole subtree. Matching checks an entry's
 * class chain and then the dictionary keys its classes declare as match keys. Notifications post
 * deliveries of retained handles onto a run loop; handles that never reach the handler are
 * released again. Busy counts let callers wait for a subtree to go quiet.
 */
#include "Registry.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace platform::registry {

namespace {

struct ClassInfo {
    std::string superclass;
    // Keys that matching compares for entries of this class and of its subclasses.
    std::vector<std::string> matchKeys;
};

struct Entry {
    ObjectHandle handle = 0;
    std::string className;
    std::string name;
    std::map<std::string, Value*> properties;
    Entry* parent = nullptr;
    std::vector<Entry*> children;
    // References held by callers through handles; the tree links hold none, so an in-tree entry
    // may have zero.
    std::size_t refs = 0;
    bool inTree = false;
    // Set only for an in-tree entry by registerService; only registered entries are found by
    // matching or reported to notifications.
    bool registered = false;
    // Kept at zero or above by adjustBusy and reset to zero by terminate.
    int busy = 0;

    ~Entry()
    {
        for (auto& kv : properties)
            kv.second->release();
    }
};

struct Notification {
    NotificationType type;
    ValueRef matching;
    NotificationHandler handler;
    RunLoop* loop;
    // Shared with every posted delivery, so removing the notification stops deliveries that are
    // already queued.
    std::shared_ptr<std::atomic<bool>> active;
};

struct State {
    std::mutex mutex;
    std::condition_variable busyChanged;
    std::map<std::string, ClassInfo> classes;
    std::unordered_map<ObjectHandle, std::unique_ptr<Entry>> entries;
    // Handles come from this counter, the root taking the first; they are not reused unless it
    // wraps.
    ObjectHandle nextHandle = 0x1003;
    Entry* root = nullptr;
    std::map<NotificationId, Notification> notifications;
    NotificationId nextNotification = 1;
    // Numbers of upcoming getMatchingServices calls that fail with error or throw bad_alloc.
    int failMatching = 0;
    int throwMatching = 0;

    State()
    {
        classes[kRootClass] = { "", {} };
        classes[kServiceClass] = { kRootClass, {} };
        // Media entries are also compared on these property keys; the two other built-in classes
        // declare none, so for them only the class counts.
        classes[kMediaClass] = { kServiceClass, { kBSDNameKey, "BSD Unit", "Whole", "Leaf", "Content" } };
        auto e = std::make_unique<Entry>();
        e->handle = nextHandle++;
        e->className = kRootClass;
        e->name = "Root";
        // The root starts in the tree and registered, and freeIfUnused never frees it.
        e->inTree = true;
        e->registered = true;
        root = e.get();
        entries.emplace(e->handle, std::move(e));
    }
};

// Never destroyed: a thread that answers a device or exchanges reports with it may let its last handle
// go after the process began to exit.
State& state()
{
    static State* s = new State;
    return *s;
}

Entry* find(State& s, ObjectHandle h)
{
    const auto it = s.entries.find(h);
    return it == s.entries.end() ? nullptr : it->second.get();
}

// Runs f(state, entry) under the registry lock; `missing` when the handle names no entry.
template <class R, class F> R withEntry(ObjectHandle h, R missing, F&& f)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, h);
    return e ? f(s, e) : missing;
}

void freeIfUnused(State& s, Entry* e)
{
    // All four conditions are needed: entries still linked, still referenced, or the root always
    // stay.
    if (e && !e->inTree && e->refs == 0 && e != s.root)
        s.entries.erase(e->handle);
}

bool conforms(const State& s, const std::string& cls, const std::string& wanted)
{
    // Follows the superclass names in place: a lookup walks this chain for every entry of the tree.
    for (const std::string* current = &cls; !current->empty();) {
        // Example: with Media → Service → Root, an entry of class Media conforms to the service
        // class. The walk stops at Root's empty superclass, and a class missing from the table
        // ends it as non-conforming.
        if (*current == wanted)
            return true;
        const auto it = s.classes.find(*current);
        if (it == s.classes.end())
            return false;
        current = &it->second.superclass;
    }
    return false;
}

bool classHasMatchKey(const State& s, const std::string& cls, const std::string& key)
{
    for (const std::string* current = &cls; !current->empty();) {
        const auto it = s.classes.find(*current);
        if (it == s.classes.end())
            return false;
        const auto& keys = it->second.matchKeys;
        // Walking up the chain means a subclass inherits every ancestor's match keys.
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            return true;
        current = &it->second.superclass;
    }
    return false;
}

// A matching dictionary with its class name converted once, for testing it against many entries.
struct Matcher {
    explicit Matcher(const Value* dictionary)
    {
        if (!dictionary || !dictionary->isKind(ValueKind::Dictionary))
            return;
        const Value* cls = dictionary->get(kProviderClassKey);
        if (!cls || !cls->isKind(ValueKind::String))
            return;
        matching = dictionary;
        wanted = cls->utf8();
    }

    const Value* matching = nullptr;
    std::string wanted;
};

bool entryMatches(const State& s, const Entry* e, const Matcher& m)
{
    // A matcher built from a dictionary without a string class never matches anything.
    if (!m.matching || !conforms(s, e->className, m.wanted))
        return false;
    for (const auto& kv : m.matching->entries()) {
        // Dictionary keys that the entry's class does not declare are ignored. Example: {class
        // Media, BSD name key, "Foo"} on a Media entry compares only the BSD name.
        if (kv.first == kProviderClassKey || !classHasMatchKey(s, e->className, kv.first))
            continue;
        const auto it = e->properties.find(kv.first);
        // A declared key that the entry lacks, or holds with a different value, rejects it.
        if (it == e->properties.end() || !it->second->equals(kv.second))
            return false;
    }
    return true;
}

// The first entry of the subtree, in pre-order, that `test` accepts; null when none does.
template <class Test> Entry* firstInSubtree(Entry* e, Test& test)
{
    if (test(e))
        return e;
    for (Entry* c : e->children) {
        if (Entry* found = firstInSubtree(c, test))
            return found;
    }
    return nullptr;
}

// Calls `visit` on every entry of the subtree in pre-order.
template <class Visit> void visitSubtree(Entry* e, Visit&& visit)
{
    auto all = [&visit](Entry* c) {
        visit(c);
        // Returning false means the search never stops early, so every entry of the subtree is
        // visited.
        return false;
    };
    firstInSubtree(e, all);
}

void walkPostOrder(Entry* e, std::vector<Entry*>& out)
{
    for (Entry* c : e->children)
        walkPostOrder(c, out);
    // Children come before their parent, so the deepest entries appear first in a Terminate
    // delivery.
    out.push_back(e);
}

ObjectHandle retained(Entry* e)
{
    // Every handle given out passes through here and counts as one reference the receiver must
    // release.
    ++e->refs;
    return e->handle;
}

// The number of Delivery objects alive, queued or being handled.
std::atomic<std::size_t> g_deliveries { 0 };

// Entries on their way to a handler. When the delivery is dropped without reaching one (the notification
// was removed, or the loop went away first), the references go back.
struct Delivery {
    std::vector<ObjectHandle> entries;
    bool handedOver = false;
    Delivery() { ++g_deliveries; }
    ~Delivery()
    {
        // Once handed over, the handles are no longer released here.
        if (!handedOver)
            for (ObjectHandle h : entries)
                release(h);
        --g_deliveries;
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
};

// Queues one delivery per notification that the given entries satisfy. Called with the lock held.
void notify(State& s, NotificationType type, const std::vector<Entry*>& subjects)
{
    for (auto& kv : s.notifications) {
        Notification& n = kv.second;
        if (n.type != type)
            continue;
        std::vector<ObjectHandle> hits;
        // Built once per notification and reused for every subject.
        const Matcher matcher(n.matching.get());
        for (Entry* e : subjects) {
            if (entryMatches(s, e, matcher))
                hits.push_back(retained(e));
        }
        if (hits.empty())
            continue;
        auto delivery = std::make_shared<Delivery>();
        delivery->entries = std::move(hits);
        auto active = n.active;
        auto handler = n.handler;
        // The closure keeps the delivery and a copy of the handler. If the loop drops it unrun, or
        // active is false when it runs, the Delivery destructor releases the handles.
        n.loop->post([active, handler, delivery] {
            if (!active->load())
                return;
            delivery->handedOver = true;
            handler(delivery->entries);
        });
    }
}

bool subtreeBusy(const Entry* e)
{
    if (e->busy > 0)
        return true;
    for (const Entry* c : e->children) {
        if (subtreeBusy(c))
            return true;
    }
    return false;
}

} // namespace

void defineClass(const std::string& name, const std::string& superclass, std::vector<std::string> matchKeys)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Redefining a class replaces its superclass and match keys for all later matching.
    s.classes[name] = ClassInfo { superclass, std::move(matchKeys) };
}

bool classExists(const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.classes.count(name) != 0;
}

ObjectHandle createEntry(const std::string& className, const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unknown class gives 0, the no-entry handle.
    if (!s.classes.count(className))
        return 0;
    auto e = std::make_unique<Entry>();
    e->handle = s.nextHandle++;
    e->className = className;
    e->name = name;
    // The creator holds the first reference; the entry stays out of the tree until attach.
    e->refs = 1;
    const ObjectHandle h = e->handle;
    s.entries.emplace(h, std::move(e));
    return h;
}

Status attach(ObjectHandle child, ObjectHandle parent)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* c = find(s, child);
    Entry* p = find(s, parent);
    if (!c || !p || c == s.root)
        return status::badArgument;
    // An entry already in the tree gives error; a parent that is out of the tree gives
    // notAttached.
    if (c->inTree)
        return status::error;
    if (!p->inTree)
        return status::notAttached;
    c->parent = p;
    c->inTree = true;
    p->children.push_back(c);
    return status::success;
}

Status setProperty(ObjectHandle entry, const std::string& key, Value* value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, entry);
    if (!e || !value)
        return status::badArgument;
    // The retain comes before the old value's release, so setting the same value again keeps it
    // alive.
    value->retain();
    auto it = e->properties.find(key);
    if (it != e->properties.end()) {
        it->second->release();
        it->second = value;
    } else {
        e->properties.emplace(key, value);
    }
    return status::success;
}

Status removeProperty(ObjectHandle entry, const std::string& key)
{
    return withEntry(entry, Status(status::badArgument), [&](State&, Entry* e) {
        auto it = e->properties.find(key);
        if (it == e->properties.end())
            return status::notFound;
        it->second->release();
        e->properties.erase(it);
        return status::success;
    });
}

Status registerService(ObjectHandle entry)
{
    return withEntry(entry, Status(status::badArgument), [&](State& s, Entry* e) {
        if (!e->inTree)
            return status::notAttached;
        // Registering again succeeds without a second FirstMatch notification.
        if (e->registered)
            return status::success;
        e->registered = true;
        // Only this entry is offered; its descendants remain unregistered unless registered
        // themselves.
        notify(s, NotificationType::FirstMatch, { e });
        return status::success;
    });
}

Status terminate(ObjectHandle entry)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, entry);
    if (!e || e == s.root)
        return status::badArgument;
    if (!e->inTree)
        return status::notAttached;
    std::vector<Entry*> gone;
    walkPostOrder(e, gone);
    std::vector<Entry*> wasRegistered;
    for (Entry* g : gone) {
        // Only registered entries can have matched, so only they go to Terminate notifications.
        if (g->registered)
            wasRegistered.push_back(g);
    }
    // Notifications take their references before the links go, so nothing is freed under them.
    notify(s, NotificationType::Terminate, wasRegistered);
    // A non-root entry that is in the tree always has a parent, so this dereference holds.
    auto& siblings = e->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), e), siblings.end());
    for (Entry* g : gone) {
        g->parent = nullptr;
        g->children.clear();
        g->inTree = false;
        g->registered = false;
        // Busy counts are cleared here and busyChanged is signalled below, which wakes waitQuiet
        // callers on this subtree.
        g->busy = 0;
    }
    // Entries still held by handles, including those just retained for notifications, stay alive
    // detached until released.
    for (Entry* g : gone)
        freeIfUnused(s, g);
    s.busyChanged.notify_all();
    return status::success;
}

ObjectHandle root()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The root counts references like any entry, even though it is never freed.
    return retained(s.root);
}

Status retain(ObjectHandle entry)
{
    return withEntry(entry, Status(status::badArgument), [&](State&, Entry* e) {
        ++e->refs;
        return status::success;
    });
}

Status release(ObjectHandle entry)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, entry);
    // A release at zero refs is refused as badArgument instead of wrapping the count.
    if (!e || e->refs == 0)
        return status::badArgument;
    --e->refs;
    freeIfUnused(s, e);
    return status::success;
}

std::size_t deliveriesInFlight()
{
    return g_deliveries.load();
}

std::size_t heldReferences()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::size_t n = 0;
    for (const auto& kv : s.entries)
        n += kv.second->refs;
    return n;
}

std::size_t liveEntries()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.entries.size();
}

Value* copyProperty(ObjectHandle entry, const std::string& key)
{
    return searchProperty(entry, key, SearchSelf);
}

Value* searchProperty(ObjectHandle entry, const std::string& key, unsigned options)
{
    return withEntry(entry, static_cast<Value*>(nullptr), [&](State&, Entry* e) -> Value* {
        Value* found = nullptr;
        // Stops at the first entry that holds the key.
        auto holds = [&](Entry* c) {
            const auto it = c->properties.find(key);
            if (it == c->properties.end())
                return false;
            found = it->second;
            return true;
        };
        // Without SearchRecursive only the entry is checked. With SearchParents the chain up to
        // the root is checked. Otherwise the subtree is searched in pre-order, and the first
        // holder wins.
        if (!(options & SearchRecursive)) {
            holds(e);
        } else if (options & SearchParents) {
            for (Entry* p = e; p; p = p->parent) {
                if (holds(p))
                    break;
            }
        } else {
            firstInSubtree(e, holds);
        }
        // The caller receives its own retained reference and must release it.
        return found ? found->retain() : nullptr;
    });
}

Value* copyProperties(ObjectHandle entry)
{
    return withEntry(entry, static_cast<Value*>(nullptr), [&](State&, Entry* e) {
        Value* d = Value::dictionary();
        for (const auto& kv : e->properties)
            d->set(kv.first, kv.second);
        return d;
    });
}

Status getName(ObjectHandle entry, std::string& name)
{
    return withEntry(entry, Status(status::badArgument), [&](State&, Entry* e) {
        // Names longer than kMaxNameLength are cut to that length.
        name = e->name.substr(0, kMaxNameLength);
        return status::success;
    });
}

Status getPath(ObjectHandle entry, std::string& path)
{
    return withEntry(entry, Status(status::badArgument), [&](State& s, Entry* e) {
        if (!e->inTree)
            return status::notAttached;
        std::string p;
        // The path is built upward, stopping before the root. Example: "b" under "a" under the
        // root gives "IOService:/a/b", and the root alone gives "IOService:/".
        for (Entry* c = e; c && c != s.root; c = c->parent)
            p = "/" + c->name + p;
        path = "IOService:" + (p.empty() ? std::string("/") : p);
        return status::success;
    });
}

Status getClassName(ObjectHandle entry, std::string& className)
{
    return withEntry(entry, Status(status::badArgument), [&](State&, Entry* e) {
        className = e->className;
        return status::success;
    });
}

bool conformsTo(ObjectHandle entry, const std::string& className)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, entry);
    return e && conforms(s, e->className, className);
}

Status getParent(ObjectHandle entry, ObjectHandle& parent)
{
    return withEntry(entry, Status(status::badArgument), [&](State&, Entry* e) {
        if (!e->parent)
            return e->inTree ? status::notFound : status::notAttached;
        parent = retained(e->parent);
        return status::success;
    });
}

Status getChildren(ObjectHandle entry, std::vector<ObjectHandle>& children)
{
    return withEntry(entry, Status(status::badArgument), [&](State&, Entry* e) {
        children.clear();
        for (Entry* c : e->children)
            children.push_back(retained(c));
        return status::success;
    });
}

bool isInTree(ObjectHandle entry)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, entry);
    return e && e->inTree;
}

ObjectHandle entryFromPath(const std::string& path)
{
    static const std::string prefix = "IOService:/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = s.root;
    std::size_t pos = prefix.size();
    while (pos < path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? path.size() : slash + 1;
        // Empty parts from doubled or trailing slashes are skipped, so "IOService:/a//b/" resolves
        // like "IOService:/a/b".
        if (part.empty())
            continue;
        Entry* next = nullptr;
        for (Entry* c : e->children) {
            // When siblings share a name, the first one attached wins.
            if (c->name == part) {
                next = c;
                break;
            }
        }
        if (!next)
            return 0;
        e = next;
    }
    // The bare prefix resolves to the root; the result is retained for the caller.
    return retained(e);
}

Value* matchingForClass(const std::string& className)
{
    if (className.empty())
        return nullptr;
    Value* d = Value::dictionary();
    ValueRef cls(Value::stringFromUtf8(className));
    if (!cls) {
        d->release();
        return nullptr;
    }
    d->set(kProviderClassKey, cls.get());
    return d;
}

Value* matchingForBSDName(const std::string& bsdName)
{
    if (bsdName.empty())
        return nullptr;
    ValueRef name(Value::stringFromUtf8(bsdName));
    if (!name)
        return nullptr;
    Value* d = matchingForClass(kMediaClass);
    d->set(kBSDNameKey, name.get());
    return d;
}

Status getMatchingServices(Value* matching, std::vector<ObjectHandle>& found)
{
    // Takes over the caller's reference to `matching` on every path, including errors and the
    // thrown exception.
    ValueRef consumed(matching);
    found.clear();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Forced failures come before the argument checks, so they fire even for a bad dictionary.
    if (s.failMatching > 0) {
        --s.failMatching;
        return status::error;
    }
    if (s.throwMatching > 0) {
        --s.throwMatching;
        throw std::bad_alloc();
    }
    if (!matching || !matching->isKind(ValueKind::Dictionary) || !matching->get(kProviderClassKey))
        return status::badArgument;
    const Matcher matcher(matching);
    visitSubtree(s.root, [&](Entry* e) {
        // Only registered entries are collected, in pre-order, each retained.
        if (e->registered && entryMatches(s, e, matcher))
            found.push_back(retained(e));
    });
    return status::success;
}

ObjectHandle getMatchingService(Value* matching)
{
    std::vector<ObjectHandle> found;
    if (getMatchingServices(matching, found) != status::success || found.empty())
        return 0;
    // Extra matches are released, so only the first in pre-order keeps a reference.
    for (std::size_t i = 1; i < found.size(); ++i)
        release(found[i]);
    return found.front();
}

bool matches(ObjectHandle entry, const Value* matching)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, entry);
    return e && entryMatches(s, e, Matcher(matching));
}

Status adjustBusy(ObjectHandle entry, int delta)
{
    return withEntry(entry, Status(status::badArgument), [&](State& s, Entry* e) {
        // delta may be negative; a change that would take the count below zero is refused and
        // leaves it as it was.
        if (e->busy + delta < 0)
            return status::error;
        e->busy += delta;
        // Every change wakes waitQuiet, whose predicate rechecks the whole subtree.
        s.busyChanged.notify_all();
        return status::success;
    });
}

bool isBusy(ObjectHandle entry)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry* e = find(s, entry);
    // Busy when the entry or any of its descendants has a positive count.
    return e && subtreeBusy(e);
}

Status waitQuiet(ObjectHandle entry, Talvo::Clock::Duration limit)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!find(s, entry))
        return status::badArgument;
    // The entry cannot be freed while we wait: the caller holds a reference to it.
    const bool quiet = Talvo::Clock::waitFor(s.busyChanged, lock, limit, [&] {
        Entry* e = find(s, entry);
        // Terminate clears the busy counts and children, so detaching the subtree also ends the
        // wait.
        return !e || !subtreeBusy(e);
    });
    return quiet ? status::success : status::timeout;
}

Status addNotification(RunLoop& loop, NotificationType type, Value* matching, NotificationHandler handler,
    std::vector<ObjectHandle>& existing, NotificationId& id)
{
    ValueRef consumed(matching);
    existing.clear();
    // `matching` is consumed even when the arguments are rejected.
    if (!matching || !matching->isKind(ValueKind::Dictionary) || !matching->get(kProviderClassKey) || !handler)
        return status::badArgument;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only FirstMatch reports matches that are already registered in `existing`, each retained;
    // for Terminate it stays empty.
    if (type == NotificationType::FirstMatch) {
        const Matcher matcher(matching);
        visitSubtree(s.root, [&](Entry* e) {
            if (e->registered && entryMatches(s, e, matcher))
                existing.push_back(retained(e));
        });
    }
    id = s.nextNotification++;
    s.notifications.emplace(id,
        Notification {
            type, std::move(consumed), std::move(handler), &loop, std::make_shared<std::atomic<bool>>(true) });
    return status::success;
}

Status removeNotification(NotificationId id)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.notifications.find(id);
    if (it == s.notifications.end())
        return status::badArgument;
    // Cleared before the erase, so already posted deliveries find it false and their Delivery
    // releases the handles.
    it->second.active->store(false);
    s.notifications.erase(it);
    return status::success;
}

std::size_t activeNotifications()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.notifications.size();
}

void failNextMatchingCalls(int n)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces any pending count instead of adding to it.
    s.failMatching = n;
}

void throwOnNextMatchingCalls(int n)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.throwMatching = n;
}

} // namespace platform::registry
