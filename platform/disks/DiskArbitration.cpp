/*
 * Models disk arbitration over the registry's media entries and the mount table. A Session keeps
 * its registrations in Impl. Once scheduled, it arms a registry first-match notification: each
 * arriving disk is described and handed to peek callbacks, in order, and then to appeared
 * callbacks. Every delivery goes through Impl::runCallback, so schedule and unregister can wait
 * for callbacks in progress. Disk operations post work to the session's queue: unmount asks every
 * live session's approval callbacks before changing the mount table, eject calls the eject
 * handler, and claim consults a process-wide claims map that holds sessions weakly.
 */
#include "DiskArbitration.h"

#include "MountTable.h"
#include "registry/Registry.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::disks::arbitration {

namespace reg = platform::registry;

namespace {

const std::string kDevPrefix = "/dev/";

// One disk's claim. The holder is held weakly so a claim never keeps its session alive, and a
// claim whose holder has gone counts as none. release is asked when another session claims the
// disk.
struct Claim {
    std::weak_ptr<Session> holder;
    DiskApprovalCallback release = nullptr;
    void* releaseContext = nullptr;
};

// Process-wide state under one mutex. It holds raw pointers to every constructed session, added by
// the constructor and removed by the destructor, which unmount walks for approval callbacks. It
// also holds claims keyed by BSD name without "/dev/", and the number of Session::create calls
// still to fail.
struct Global {
    std::mutex mutex;
    std::vector<Session*> sessions;
    std::map<std::string, Claim> claims;
    int failCreates = 0;
};

Global& global()
{
    static Global g;
    return g;
}

// Counts of live Session and Disk objects, returned by the liveCount functions.
std::atomic<std::size_t> g_liveSessions { 0 };
std::atomic<std::size_t> g_liveDisks { 0 };

std::string stringProperty(reg::ObjectHandle entry, const std::string& key)
{
    ValueRef v(reg::copyProperty(entry, key));
    // A missing property, or one of another kind, reads as an empty string; describe takes that to
    // mean "no BSD name".
    return v && v->isKind(ValueKind::String) ? v->utf8() : std::string();
}

bool boolProperty(reg::ObjectHandle entry, const std::string& key)
{
    ValueRef v(reg::copyProperty(entry, key));
    // A missing or non-boolean property reads as false.
    return v && v->isKind(ValueKind::Bool) && v->boolValue();
}

bool isInternal(reg::ObjectHandle entry)
{
    // The characteristics may sit on the entry or on any entry above it, so the search climbs the
    // parents. No dictionary, no location, or any location but "Internal" means not internal.
    ValueRef protocol(
        reg::searchProperty(entry, "Protocol Characteristics", reg::SearchRecursive | reg::SearchParents));
    if (!protocol || !protocol->isKind(ValueKind::Dictionary))
        return false;
    const Value* location = protocol->get("Physical Interconnect Location");
    return location != nullptr && location->isKind(ValueKind::String) && location->utf8() == "Internal";
}

bool hasMediaChildren(reg::ObjectHandle entry)
{
    std::vector<reg::ObjectHandle> children;
    reg::getChildren(entry, children);
    bool any = false;
    // The loop runs to the end even after a match so that every child handle from getChildren is
    // released; short-circuiting only skips further conformsTo calls.
    for (reg::ObjectHandle c : children) {
        any = any || reg::conformsTo(c, reg::kMediaClass);
        reg::release(c);
    }
    return any;
}

std::string lastComponent(const std::string& path)
{
    std::string p = path;
    // Trailing slashes go first, but a lone "/" is kept. "/Volumes/Data/" becomes "/Volumes/Data"
    // and gives "Data"; "/" gives an empty string; a path with no slash is returned whole.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::optional<Description> describe(reg::ObjectHandle media)
{
    Description d;
    d.mediaBSDName = stringProperty(media, reg::kBSDNameKey);
    // Entries without a BSD name are not disks and give no description.
    if (d.mediaBSDName.empty())
        return std::nullopt;
    d.wholeMedia = boolProperty(media, "Whole");
    d.leafMedia = !hasMediaChildren(media);
    d.deviceInternal = isInternal(media);
    // The volume fields come from the first mount entry mounted from exactly "/dev/" plus this
    // name, so a whole disk does not report its slices' volumes. With no such entry the three
    // fields stay empty.
    for (const MountInfo& m : mounts()) {
        if (m.mountedFrom == kDevPrefix + d.mediaBSDName) {
            d.volumePath = folderUrl(m.mountedOn);
            d.volumeName = lastComponent(m.mountedOn);
            d.volumeKind = m.fileSystemType;
            break;
        }
    }
    return d;
}

std::optional<Description> describe(const std::string& bsdName)
{
    // A fresh registry lookup each time, so a disk that has gone gives none; the handle is
    // released after describing.
    const reg::ObjectHandle media = reg::getMatchingService(reg::matchingForBSDName(bsdName));
    if (!media)
        return std::nullopt;
    std::optional<Description> d = describe(media);
    reg::release(media);
    return d;
}

std::vector<Description> presentDisks()
{
    std::vector<reg::ObjectHandle> found;
    // Each matched handle is released whether or not it describes as a disk.
    reg::getMatchingServices(reg::matchingForClass(reg::kMediaClass), found);
    std::vector<Description> disks;
    for (reg::ObjectHandle h : found) {
        if (std::optional<Description> d = describe(h))
            disks.push_back(std::move(*d));
        reg::release(h);
    }
    return disks;
}

// The whole disk of a slice: "disk4" of "disk4s2".
std::string wholeDiskOf(const std::string& bsdName)
{
    // The search starts at index 4 to pass the "s" of "disk": "disk4s2" finds index 5 and keeps
    // "disk4". A name with no later "s", or of four characters or fewer, is returned unchanged.
    const auto s = bsdName.find('s', 4);
    return s == std::string::npos ? bsdName : bsdName.substr(0, s);
}

} // namespace

std::optional<std::string> urlPath(const std::string& url)
{
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return rest.substr(slash);
}

std::string folderUrl(const std::string& path)
{
    // Nothing to destroy: work on the global dispatch queue describes disks until the queue is destroyed.
    constexpr std::string_view keep = "-._~!$&'()*+,;=:@/";
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x80 && std::isalnum(b)) || keep.find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            url += hex[b >> 4];
            url += hex[b & 0x0F];
        }
    }
    if (url.back() != '/')
        url += '/';
    return url;
}

// Unset fields impose nothing. volumeUnrecognized refuses media with slices below them and media
// with a file-system type from the mount table.
bool Match::matches(const Description& d) const
{
    if (deviceInternal && *deviceInternal != d.deviceInternal)
        return false;
    if (volumeUnrecognized && (!d.leafMedia || d.volumeKind))
        return false;
    return true;
}

// --- Session ----------------------------------------------------------------------------------------------

struct Session::Impl {
    enum class Kind { Appeared, Peek, Approval };
    // One registered callback. id is unique within the session and lets posted work find the
    // registration again, or see that it was removed. order sorts peek callbacks only. callback
    // keeps the pointer untyped so unregister can compare it whatever its type.
    struct Registration {
        int id = 0;
        Kind kind = Kind::Appeared;
        Match match;
        int order = 0;
        void* callback = nullptr; // the function pointer, compared on unregistration
        DiskCallback diskCallback = nullptr;
        DiskApprovalCallback approval = nullptr;
        void* context = nullptr;
    };

    // Guards every field below; callbacks never run while it is held.
    mutable std::mutex mutex;
    std::condition_variable idle;
    // The threads now inside one of the session's callbacks (a callback may run on another session's queue).
    std::vector<std::thread::id> running;
    // Null while unscheduled; runCallback checks it so work already posted calls nothing after
    // unscheduling.
    DispatchQueue* queue = nullptr;
    reg::NotificationId notification = 0;
    // Whether notification holds a registry notification that schedule must remove.
    bool armed = false;
    std::vector<Registration> registrations;
    int nextId = 1;

    // Copies the registrations of one kind under the lock, so callbacks run with the lock released
    // and may register or unregister meanwhile. The stable sort keeps registration order among
    // equal orders: peeks A, B, C with orders 5, 1, 1 run as B, C, A.
    std::vector<Registration> snapshot(Kind kind) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Registration> out;
        for (const Registration& r : registrations) {
            if (r.kind == kind)
                out.push_back(r);
        }
        std::stable_sort(
            out.begin(), out.end(), [](const Registration& a, const Registration& b) { return a.order < b.order; });
        return out;
    }

    bool registered(int id) const
    {
        // The caller holds mutex.
        return std::any_of(
            registrations.begin(), registrations.end(), [&](const Registration& r) { return r.id == id; });
    }

    // Runs one callback of the session unless the session has been unscheduled since the work was posted
    // (when it must be scheduled) or the registration `id` (when non-zero) has been removed. Unscheduling
    // and unregistration wait for the callbacks in progress, and only for those.
    template <class F> void runCallback(int id, bool mustBeScheduled, F&& callback)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // id 0 marks completions that belong to no registration, so only the scheduled check
            // applies to them.
            if ((mustBeScheduled && queue == nullptr) || (id != 0 && !registered(id)))
                return;
            // One entry is added per nested entry on this thread, and Leave removes one
            // occurrence, so a callback entered twice on one thread keeps the outer entry until it
            // returns.
            running.push_back(std::this_thread::get_id());
        }
        // Leaving happens in a destructor so the thread id is removed, and waiters are woken, even
        // if the callback throws.
        struct Leave {
            Impl& impl;
            ~Leave()
            {
                {
                    std::lock_guard<std::mutex> lock(impl.mutex);
                    impl.running.erase(std::find(impl.running.begin(), impl.running.end(), std::this_thread::get_id()));
                }
                impl.idle.notify_all();
            }
        } leave { *this };
        callback();
    }

    // Returns once no other thread is inside a callback of the session; a callback that unschedules or
    // unregisters does not wait for itself.
    void waitForCallbacksInProgress()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex);
        // Only this thread's own entries are ignored, so a call made from inside a callback does
        // not wait on itself but still waits for other threads.
        idle.wait(lock, [&] { return std::all_of(running.begin(), running.end(), [&](auto t) { return t == self; }); });
    }
};

namespace {

using Registration = Session::Impl::Registration;

// Filters by the registration's match before making a Disk. The Disk lives until this call
// returns; the callback gets a raw pointer to it.
void call(Session& session, Session::Impl& impl, const Registration& r, const Description& d)
{
    if (!r.match.matches(d))
        return;
    std::shared_ptr<Disk> disk = Disk::fromBSDName(session, d.mediaBSDName);
    // Passing r.id skips a registration removed after the snapshot was taken.
    impl.runCallback(r.id, true, [&] { r.diskCallback(disk.get(), r.context); });
}

} // namespace

Session::Session()
    : m_impl(std::make_unique<Impl>())
{
    ++g_liveSessions;
    Global& g = global();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Listed here rather than in create, so unmount's approval pass sees every constructed
    // session.
    g.sessions.push_back(this);
}

Session::~Session()
{
    // Unscheduling first removes the notification and waits for callbacks running on other
    // threads.
    schedule(nullptr);
    Global& g = global();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.sessions.erase(std::remove(g.sessions.begin(), g.sessions.end(), this), g.sessions.end());
    // By now this session's weak holders have expired, so its claims go, along with any others
    // whose holder is already gone.
    for (auto it = g.claims.begin(); it != g.claims.end();) {
        if (it->second.holder.expired())
            it = g.claims.erase(it);
        else
            ++it;
    }
    --g_liveSessions;
}

std::shared_ptr<Session> Session::create()
{
    {
        Global& g = global();
        std::lock_guard<std::mutex> lock(g.mutex);
        // One failure is consumed per call.
        if (g.failCreates > 0) {
            --g.failCreates;
            return nullptr;
        }
    }
    // Owned by a shared_ptr from the start, because schedule, fromBSDName and the posted work use
    // weak_from_this and shared_from_this.
    return std::shared_ptr<Session>(new Session);
}

void Session::schedule(DispatchQueue* queue)
{
    Impl& impl = *m_impl;
    DispatchQueue* previous = nullptr;
    reg::NotificationId notification = 0;
    bool wasArmed = false;
    {
        // The old state is read and cleared under the lock, so from here runCallback refuses this
        // session's queued work. Removal and waiting happen outside the lock, since a running
        // callback needs the lock to leave.
        std::lock_guard<std::mutex> lock(impl.mutex);
        previous = impl.queue;
        notification = impl.notification;
        wasArmed = impl.armed;
        impl.queue = nullptr;
        impl.armed = false;
    }
    if (wasArmed) {
        reg::removeNotification(notification);
        // Nothing of this session may still run once it is unscheduled: work still queued finds it so
        // and calls nothing; a callback in progress is waited for, other sessions' work on the shared
        // queue is not.
        if (previous != nullptr)
            impl.waitForCallbacksInProgress();
    }
    if (queue == nullptr)
        return;

    std::weak_ptr<Session> weak = weak_from_this();
    // Runs on the queue for media matched after arming. It holds the session weakly, so an arrival
    // after the session is gone only releases its handles. For each disk, peek callbacks are
    // called before appeared ones.
    auto arrived = [weak](const std::vector<reg::ObjectHandle>& entries) {
        std::shared_ptr<Session> self = weak.lock();
        for (reg::ObjectHandle h : entries) {
            std::optional<Description> d = self ? describe(h) : std::nullopt;
            reg::release(h);
            if (!d)
                continue;
            for (const auto& r : self->m_impl->snapshot(Impl::Kind::Peek))
                call(*self, *self->m_impl, r, *d);
            for (const auto& r : self->m_impl->snapshot(Impl::Kind::Appeared))
                call(*self, *self->m_impl, r, *d);
        }
    };
    std::vector<reg::ObjectHandle> existing;
    reg::NotificationId id = 0;
    // Arms for later arrivals. Media already present come back in existing and are only released
    // here; they reach appeared callbacks through the posts below instead.
    const Status armed = reg::addNotification(queue->loop(), reg::NotificationType::FirstMatch,
        reg::matchingForClass(reg::kMediaClass), arrived, existing, id);
    for (reg::ObjectHandle h : existing)
        reg::release(h);
    std::vector<int> appeared;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.queue = queue;
        impl.notification = id;
        // queue is stored even when arming failed. Callbacks and disk operations then still run,
        // but arrivals are not reported and the next schedule removes no notification.
        impl.armed = armed == status::success;
        for (const auto& r : impl.registrations) {
            if (r.kind == Impl::Kind::Appeared)
                appeared.push_back(r.id);
        }
    }
    // Disks present now are announced to the appeared callbacks already registered.
    for (int regId : appeared) {
        // One post per registration, looked up again by id when it runs. A registration removed
        // before then is skipped, and the disks are listed as they are at that moment.
        queue->async([weak, regId] {
            if (std::shared_ptr<Session> self = weak.lock()) {
                for (const auto& r : self->m_impl->snapshot(Impl::Kind::Appeared)) {
                    if (r.id != regId)
                        continue;
                    for (const Description& d : presentDisks())
                        call(*self, *self->m_impl, r, d);
                }
            }
        });
    }
}

DispatchQueue* Session::queue() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->queue;
}

void Session::registerDiskAppeared(const Match& match, DiskCallback callback, void* context)
{
    Impl& impl = *m_impl;
    int id = 0;
    DispatchQueue* queue = nullptr;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        Impl::Registration r;
        r.id = id = impl.nextId++;
        r.kind = Impl::Kind::Appeared;
        r.match = match;
        r.callback = reinterpret_cast<void*>(callback);
        r.diskCallback = callback;
        r.context = context;
        impl.registrations.push_back(r);
        queue = impl.queue;
    }
    // While unscheduled nothing is posted; schedule later announces the present disks to this
    // registration.
    if (queue == nullptr)
        return;
    std::weak_ptr<Session> weak = weak_from_this();
    // Present disks are announced to this registration alone, found by its id.
    queue->async([weak, id] {
        std::shared_ptr<Session> self = weak.lock();
        if (!self)
            return;
        for (const auto& r : self->m_impl->snapshot(Impl::Kind::Appeared)) {
            if (r.id != id)
                continue;
            for (const Description& d : presentDisks())
                call(*self, *self->m_impl, r, d);
        }
    });
}

// Peek callbacks get no announcement of disks already present; they hear only of arrivals.
void Session::registerDiskPeek(const Match& match, int order, DiskCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Impl::Registration r;
    r.id = m_impl->nextId++;
    r.kind = Impl::Kind::Peek;
    r.match = match;
    r.order = order;
    r.callback = reinterpret_cast<void*>(callback);
    r.diskCallback = callback;
    r.context = context;
    m_impl->registrations.push_back(r);
}

void Session::registerUnmountApproval(const Match& match, DiskApprovalCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Impl::Registration r;
    r.id = m_impl->nextId++;
    r.kind = Impl::Kind::Approval;
    r.match = match;
    r.callback = reinterpret_cast<void*>(callback);
    r.approval = callback;
    r.context = context;
    m_impl->registrations.push_back(r);
}

namespace {

// Matches by pointer and context alone, whatever the pointer's type. It then waits for every
// callback of the session in progress on other threads, not only the removed ones.
void removeRegistrations(Session::Impl& impl, void* callback, void* context)
{
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        auto& regs = impl.registrations;
        regs.erase(std::remove_if(regs.begin(), regs.end(),
                       [&](const Registration& r) { return r.callback == callback && r.context == context; }),
            regs.end());
    }
    impl.waitForCallbacksInProgress();
}

} // namespace

void Session::unregister(DiskCallback callback, void* context)
{
    removeRegistrations(*m_impl, reinterpret_cast<void*>(callback), context);
}

void Session::unregister(DiskApprovalCallback callback, void* context)
{
    removeRegistrations(*m_impl, reinterpret_cast<void*>(callback), context);
}

void Session::unregister(DiskDoneCallback callback, void* context)
{
    removeRegistrations(*m_impl, reinterpret_cast<void*>(callback), context);
}

std::size_t Session::liveCount()
{
    return g_liveSessions;
}

// --- Disk -------------------------------------------------------------------------------------------------

Disk::Disk(std::shared_ptr<Session> session, std::string bsdName)
    : m_session(std::move(session))
    , m_bsdName(std::move(bsdName))
{
    ++g_liveDisks;
}

Disk::~Disk()
{
    --g_liveDisks;
}

std::shared_ptr<Disk> Disk::fromBSDName(Session& session, const std::string& bsdName)
{
    // Only a leading "/dev/" is stripped, so "/dev/disk4s1" and "disk4s1" name the same disk;
    // "/dev/" alone gives an empty name and null.
    std::string name
        = bsdName.compare(0, kDevPrefix.size(), kDevPrefix) == 0 ? bsdName.substr(kDevPrefix.size()) : bsdName;
    if (name.empty())
        return nullptr;
    // The disk holds its session, so a session stays alive while any of its disks do.
    return std::shared_ptr<Disk>(new Disk(session.shared_from_this(), std::move(name)));
}

std::optional<Description> Disk::copyDescription() const
{
    return describe(m_bsdName);
}

std::size_t Disk::liveCount()
{
    return g_liveDisks;
}

void Disk::unmount(unsigned options, DiskDoneCallback callback, void* context)
{
    // The queue is read once; with none, nothing is posted and callback never runs.
    DispatchQueue* queue = m_session->queue();
    if (queue == nullptr)
        return; // an unscheduled session never hears back
    std::shared_ptr<Session> session = m_session;
    const std::string name = m_bsdName;
    // The copied session and name make the work independent of this Disk's lifetime.
    queue->async([session, name, options, callback, context] {
        std::shared_ptr<Disk> disk = Disk::fromBSDName(*session, name);
        const auto done = [&](const Dissenter* dissenter) {
            // The completion goes through runCallback with id 0, so it is dropped if the session
            // was unscheduled before the work finished.
            session->m_impl->runCallback(0, true, [&] { callback(disk.get(), dissenter, context); });
        };
        // The disk is described when the work runs, not when unmount was called.
        const std::optional<Description> d = describe(name);
        if (!d) {
            const Dissenter notFound { kDissentNotFound, "no such disk" };
            done(&notFound);
            return;
        }
        // Every session that approves unmounts may dissent.
        std::vector<std::shared_ptr<Session>> sessions;
        {
            // Live sessions are collected under the global lock and asked after it is released, so
            // no approval callback runs while that lock is held. A session whose last owner is
            // gone fails lock and is skipped.
            Global& g = global();
            std::lock_guard<std::mutex> lock(g.mutex);
            for (Session* s : g.sessions) {
                if (std::shared_ptr<Session> alive = s->weak_from_this().lock())
                    sessions.push_back(std::move(alive));
            }
        }
        for (const auto& s : sessions) {
            for (const auto& r : s->m_impl->snapshot(Session::Impl::Kind::Approval)) {
                if (!r.match.matches(*d))
                    continue;
                std::shared_ptr<Disk> asked = Disk::fromBSDName(*s, name);
                std::optional<Dissenter> no;
                // Approvals run on this queue's thread and are not skipped for an unscheduled
                // session, only for a removed registration. The first dissent ends the unmount
                // with nothing unmounted.
                s->m_impl->runCallback(r.id, false, [&] { no = r.approval(asked.get(), r.context); });
                if (no) {
                    done(&*no);
                    return;
                }
            }
        }
        if ((options & UnmountWhole) != 0) {
            // For "disk4s2" this removes the mounts of "/dev/disk4" and of each "/dev/disk4sN"
            // slice.
            unmountVolumesOf(kDevPrefix + wholeDiskOf(name));
        } else if (d->volumePath) {
            // Otherwise every mount from exactly this device goes. A disk without a volume also
            // finishes with no dissent.
            for (const MountInfo& m : mounts()) {
                if (m.mountedFrom == kDevPrefix + name)
                    platform::disks::unmount(m.mountedOn);
            }
        }
        done(nullptr);
    });
}

void Disk::eject(unsigned, DiskDoneCallback callback, void* context)
{
    DispatchQueue* queue = m_session->queue();
    if (queue == nullptr)
        return;
    std::shared_ptr<Session> session = m_session;
    const std::string name = m_bsdName;
    // The callback is called directly, not through runCallback, so it runs even if the session was
    // unscheduled meanwhile; options are not read.
    queue->async([session, name, callback, context] {
        std::shared_ptr<Disk> disk = Disk::fromBSDName(*session, name);
        if (!describe(name)) {
            const Dissenter notFound { kDissentNotFound, "no such disk" };
            callback(disk.get(), &notFound, context);
        } else if (!ejectMedia(wholeDiskOf(name))) {
            const Dissenter busy { kDissentBusy, "the disk cannot be ejected" };
            callback(disk.get(), &busy, context);
        } else {
            callback(disk.get(), nullptr, context);
        }
    });
}

void Disk::claim(DiskApprovalCallback release, void* releaseContext, DiskDoneCallback done, void* context)
{
    DispatchQueue* queue = m_session->queue();
    if (queue == nullptr)
        return;
    std::shared_ptr<Session> session = m_session;
    const std::string name = m_bsdName;
    queue->async([session, name, release, releaseContext, done, context] {
        std::shared_ptr<Disk> disk = Disk::fromBSDName(*session, name);
        // The claim is copied out under the lock so the release callback runs without it held.
        Claim held;
        {
            Global& g = global();
            std::lock_guard<std::mutex> lock(g.mutex);
            const auto it = g.claims.find(name);
            if (it != g.claims.end())
                held = it->second;
        }
        std::shared_ptr<Session> holder = held.holder.lock();
        const auto finish = [&](const Dissenter* dissenter) {
            if (done != nullptr)
                session->m_impl->runCallback(0, true, [&] { done(disk.get(), dissenter, context); });
        };
        // The holder is asked only when it is alive, is another session and gave a release
        // callback. A claim by this same session, an expired holder or a null release is simply
        // replaced.
        if (holder && holder != session && held.release != nullptr) {
            std::shared_ptr<Disk> asked = Disk::fromBSDName(*holder, name);
            // Called on the claiming session's queue thread, with a Disk made for the holder's
            // session.
            if (const std::optional<Dissenter> no = held.release(asked.get(), held.releaseContext)) {
                finish(&*no);
                return;
            }
        }
        {
            Global& g = global();
            std::lock_guard<std::mutex> lock(g.mutex);
            // Written without checking the claim again, so the last claim to get here holds the
            // disk.
            g.claims[name] = Claim { session, release, releaseContext };
        }
        finish(nullptr);
    });
}

std::shared_ptr<Session> claimHolder(const std::string& bsdName)
{
    Global& g = global();
    std::lock_guard<std::mutex> lock(g.mutex);
    const auto it = g.claims.find(bsdName);
    // A claim whose holder has gone reads as null.
    return it != g.claims.end() ? it->second.holder.lock() : nullptr;
}

void failNextSessionCreates(int n)
{
    Global& g = global();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Sets the count rather than adding to it.
    g.failCreates = n;
}

} // namespace platform::disks::arbitration
