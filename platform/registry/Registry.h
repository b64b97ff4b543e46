#pragma once

#include "Clock.h"
#include "RunLoop.h"
#include "Status.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The device registry of the platform model: one process-wide tree of entries (the service plane), each
// with a class, a name, typed properties and its children in insertion order.
//
// Entries are reached through 32-bit handles. Every handle a function returns carries one reference that
// the receiver gives back with release(); heldReferences() counts the references callers hold, so a test
// sees a leaked or over-released handle. An entry leaves the tree when it is terminated and is freed once
// no reference to it is left; until then its handle stays valid, its properties readable, its links gone.
//
// Matching: a matching dictionary names a class under "IOProviderClass" (the entry's class must be it or
// derive from it); every other key filters only entries whose class declares that key as one of its match
// keys (defineClass), and then the entry's own property must equal the dictionary's value. Only entries
// that are in the tree and registered (registerService) match. Results come in registry order: the tree
// walked depth first from the root, children in insertion order.
//
// All functions are thread-safe.
namespace platform::registry {

using ObjectHandle = std::uint32_t; // 0 = none

// --- Key names the model itself interprets ------------------------------------------------------------
constexpr const char* kProviderClassKey = "IOProviderClass";
constexpr const char* kBSDNameKey = "BSD Name";
constexpr const char* kRootClass = "IORegistryEntry";
constexpr const char* kServiceClass = "IOService";
constexpr const char* kMediaClass = "IOMedia";
constexpr std::size_t kMaxNameLength = 127;

// --- Classes ------------------------------------------------------------------------------------------
// Declares a class, its superclass (empty for a root class) and the property keys its matching honours.
// Declaring a class again replaces its definition. "IORegistryEntry", "IOService" and "IOMedia" (match
// keys "BSD Name", "BSD Unit", "Whole", "Leaf", "Content") exist from the start.
void defineClass(const std::string& name, const std::string& superclass, std::vector<std::string> matchKeys = {});
bool classExists(const std::string& name);

// --- Building the tree (the simulated machine and the kernel side do this) ----------------------------
// A new entry of a declared class, not yet in the tree; 0 when the class is unknown. The result holds
// one reference.
ObjectHandle createEntry(const std::string& className, const std::string& name);
// Appends child as parent's last child. The child must not be in the tree yet.
Status attach(ObjectHandle child, ObjectHandle parent);
// Sets or replaces a property; the registry takes its own reference to value.
Status setProperty(ObjectHandle entry, const std::string& key, Value* value);
Status removeProperty(ObjectHandle entry, const std::string& key);
// Makes the entry visible to matching and fires the first-match notifications it satisfies.
Status registerService(ObjectHandle entry);
// Takes the entry and everything below it out of the tree and fires the terminate notifications they
// satisfy, deepest entries first.
Status terminate(ObjectHandle entry);
// The root entry ("Root", in the tree from the start), with one reference for the caller.
ObjectHandle root();

// --- References ---------------------------------------------------------------------------------------
Status retain(ObjectHandle entry);
// Gives back one reference; badArgument for an unknown handle or one without references left.
Status release(ObjectHandle entry);
// References that callers hold, over all entries.
std::size_t heldReferences();
// Entries that exist, in the tree or still referenced (the root included).
std::size_t liveEntries();

// --- Reading ------------------------------------------------------------------------------------------
// The entry's own property (no search), retained for the caller; null when absent.
Value* copyProperty(ObjectHandle entry, const std::string& key);
// Search options: the entry itself first, then (recursive) its descendants depth first or, with parents,
// its ancestors nearest first. The first value found is retained for the caller.
enum SearchOptions : unsigned { SearchSelf = 0, SearchRecursive = 1, SearchParents = 2 };
Value* searchProperty(ObjectHandle entry, const std::string& key, unsigned options);
// A copy of all the entry's own properties as a dictionary the caller owns; null for a bad handle.
Value* copyProperties(ObjectHandle entry);
Status getName(ObjectHandle entry, std::string& name); // at most kMaxNameLength characters
Status getPath(ObjectHandle entry, std::string& path); // "IOService:/a/b"; notAttached off the tree
Status getClassName(ObjectHandle entry, std::string& className);
bool conformsTo(ObjectHandle entry, const std::string& className); // the class or one of its superclasses
Status getParent(ObjectHandle entry, ObjectHandle& parent); // retained; notFound at the root
Status getChildren(ObjectHandle entry, std::vector<ObjectHandle>& children); // each retained
bool isInTree(ObjectHandle entry);
// The entry at a path made by getPath (also "IOService:/" for the root); retained; 0 when none.
ObjectHandle entryFromPath(const std::string& path);

// --- Matching -----------------------------------------------------------------------------------------
// {"IOProviderClass": className}; the caller owns it and may add keys. Null for an empty class name.
Value* matchingForClass(const std::string& className);
// Media whose "BSD Name" is bsdName (without "/dev/"); null for an empty name.
Value* matchingForBSDName(const std::string& bsdName);
// Consumes one reference of matching (also on failure). Fills `found` with the matching entries, each
// retained (none for a class nobody declared). badArgument when matching is null or names no class.
Status getMatchingServices(Value* matching, std::vector<ObjectHandle>& found);
// The first match, retained; 0 when none. Consumes one reference of matching.
ObjectHandle getMatchingService(Value* matching);
// Whether the entry satisfies the dictionary (not consumed), ignoring registration.
bool matches(ObjectHandle entry, const Value* matching);

// --- Busy state ---------------------------------------------------------------------------------------
// An entry is busy while it or a descendant has a positive busy count (the driver stack is still
// starting or stopping).
Status adjustBusy(ObjectHandle entry, int delta);
bool isBusy(ObjectHandle entry);
// Waits on the engine clock until the entry is quiet; timeout when it is still busy after `limit`.
Status waitQuiet(ObjectHandle entry, Talvo::Clock::Duration limit);

// --- Notifications ------------------------------------------------------------------------------------
enum class NotificationType {
    FirstMatch, // an entry was registered
    Terminate, // an entry left the tree
};
using NotificationId = std::uint32_t;
// Receives entries on the run loop's thread, each retained for the handler, which releases them.
using NotificationHandler = std::function<void(const std::vector<ObjectHandle>& entries)>;
// Arms a notification delivered on `loop`. Consumes one reference of matching. For FirstMatch,
// `existing` receives the entries that match already (retained); later arrivals go to the handler.
// The loop must outlive the notification.
Status addNotification(RunLoop& loop, NotificationType type, Value* matching, NotificationHandler handler,
    std::vector<ObjectHandle>& existing, NotificationId& id);
// Disarms it; deliveries already queued release their entries without calling the handler.
Status removeNotification(NotificationId id);
std::size_t activeNotifications();
// Deliveries queued on a loop and not yet done with: handled, or dropped unhandled. A test waits for none
// before a change that a delivery still queued would see instead of the change it was made for.
std::size_t deliveriesInFlight();

// --- Faults for tests ---------------------------------------------------------------------------------
// Makes the next n calls of getMatchingServices fail with error.
void failNextMatchingCalls(int n);
// Makes the next n calls of getMatchingServices throw std::bad_alloc, as a lookup whose allocation
// fails does.
void throwOnNextMatchingCalls(int n);

} // namespace platform::registry
