#include "thread_team.h"

#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The team is built on POSIX threads directly: a failure to start a thread
// is a return code, not an exception, and the module then needs nothing of
// the C++ runtime's thread support, which would tie it to a newer C library
// than it is built for.

namespace {

// How long an idle member keeps spinning before it goes to sleep: long
// enough to bridge the element-wise passes between two products of a
// training step, short enough not to steal much from other processes.
constexpr long kSpinNanoseconds = 50 * 1000;

void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

long long monotonic_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Spins until ready() holds or the spin time is up; true if it held.
template <typename Ready>
bool spin_until(Ready ready)
{
    const long long end = monotonic_ns() + kSpinNanoseconds;
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (ready())
                return true;
            cpu_relax();
        }
        if (monotonic_ns() >= end)
            return ready();
    }
}

// Holds a mutex for one scope.
class Lock {
public:
    explicit Lock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~Lock() { pthread_mutex_unlock(m_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t* m_;
};

} // namespace

Cthreadteam::Cthreadteam(int size) : size(1)
{
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&wake_, nullptr);
    pthread_cond_init(&done_, nullptr);
    const int wanted = size < kMaxMembers ? size : kMaxMembers;
    while (started_ + 1 < wanted &&
           pthread_create(&threads_[started_], nullptr, member_main, this) == 0)
        started_++;
    this->size = 1 + started_;
}

Cthreadteam::~Cthreadteam()
{
    {
        Lock lock(&mutex_);
        stop_ = true;
        published_.store(generation_ + 1, std::memory_order_release);
        pthread_cond_broadcast(&wake_);
    }
    for (int i = 0; i < started_; i++)
        pthread_join(threads_[i], nullptr);
    pthread_cond_destroy(&done_);
    pthread_cond_destroy(&wake_);
    pthread_mutex_destroy(&mutex_);
}

void* Cthreadteam::member_main(void* team)
{
    static_cast<Cthreadteam*>(team)->work_loop();
    return nullptr;
}

void Cthreadteam::run(int parts, team_task task, void* data)
{
    if (parts <= 0)
        return;
    if (started_ == 0 || parts == 1) {
        for (int p = 0; p < parts; p++)
            task(data, p);
        return;
    }
    unsigned generation;
    {
        Lock lock(&mutex_);
        task_ = task;
        data_ = data;
        parts_ = parts;
        next_ = 0;
        unfinished_.store(parts, std::memory_order_relaxed);
        // Generation 0 is never used: it tells a member that the team stops.
        generation = ++generation_ == 0 ? ++generation_ : generation_;
        published_.store(generation, std::memory_order_release);
        if (sleeping_ > 0)
            pthread_cond_broadcast(&wake_);
    }
    take_parts(generation);
    wait_until_done();
}

// Takes and runs parts of the given piece of work until none is left.
void Cthreadteam::take_parts(unsigned generation)
{
    for (;;) {
        int part;
        team_task task;
        void* data;
        {
            Lock lock(&mutex_);
            if (generation_ != generation || next_ >= parts_)
                return;
            part = next_++;
            task = task_;
            data = data_;
        }
        task(data, part);
        finish_part();
    }
}

void Cthreadteam::finish_part()
{
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Lock lock(&mutex_);
    if (caller_sleeping_)
        pthread_cond_signal(&done_);
}

void Cthreadteam::wait_until_done()
{
    auto done = [this] { return unfinished_.load(std::memory_order_acquire) == 0; };
    if (spin_until(done))
        return;
    Lock lock(&mutex_);
    caller_sleeping_ = true;
    while (!done())
        pthread_cond_wait(&done_, &mutex_);
    caller_sleeping_ = false;
}

// Waits for a piece of work newer than seen and returns its generation, or
// 0 when the team stops.
unsigned Cthreadteam::wait_for_work(unsigned seen)
{
    spin_until([this, seen] { return published_.load(std::memory_order_acquire) != seen; });
    Lock lock(&mutex_);
    sleeping_++;
    while (!stop_ && generation_ == seen)
        pthread_cond_wait(&wake_, &mutex_);
    sleeping_--;
    return stop_ ? 0 : generation_;
}

void Cthreadteam::work_loop()
{
    unsigned seen = 0;
    for (;;) {
        seen = wait_for_work(seen);
        if (seen == 0)
            return;
        take_parts(seen);
    }
}
