// The thread team of one training or prediction call.
//
// A Cthreadteam is made by the caller at the start of a call, handed to the
// code that shares work out, and destroyed (its threads joined) before the
// call returns; nothing of it outlives the call. The calling thread is one
// of its members and works too. Between two pieces of work the other members
// spin for a short while, then sleep on a condition variable.
//
// Work is handed out in parts, one at a time, from a shared counter: a
// member that was descheduled by another process simply takes fewer parts,
// and the caller waits only for the parts, never for a member that has none.
#ifndef VEMO_THREAD_TEAM_H
#define VEMO_THREAD_TEAM_H

#include <pthread.h>

#include <atomic>

// One part of a piece of work: data is the caller's, part runs 0..parts-1.
typedef void (*team_task)(void* data, int part);

class Cthreadteam {
public:
    // Starts size - 1 threads (none for a size of 1 or less), at most
    // kMaxMembers - 1. A thread the system refuses to start leaves the team
    // smaller; size tells how many members it has, the caller included.
    explicit Cthreadteam(int size);
    ~Cthreadteam();
    Cthreadteam(const Cthreadteam&) = delete;
    Cthreadteam& operator=(const Cthreadteam&) = delete;

    static constexpr int kMaxMembers = 1024;

    int size;

    // Runs task(data, p) once for every p in 0..parts-1, on any members, and
    // returns when all parts are done. Parts must not depend on each other.
    void run(int parts, team_task task, void* data);

private:
    static void* member_main(void* team);
    void work_loop();
    void take_parts(unsigned generation);
    void finish_part();
    unsigned wait_for_work(unsigned seen);
    void wait_until_done();

    pthread_t threads_[kMaxMembers - 1];
    int started_ = 0;
    pthread_mutex_t mutex_;
    pthread_cond_t wake_;  // members: new work or stop
    pthread_cond_t done_;  // caller: the last part finished
    // Guarded by mutex_.
    unsigned generation_ = 0;       // counts pieces of work
    int parts_ = 0;
    int next_ = 0;                  // first part not yet taken
    team_task task_ = nullptr;
    void* data_ = nullptr;
    int sleeping_ = 0;
    bool stop_ = false;
    bool caller_sleeping_ = false;
    // Read without the lock while spinning.
    std::atomic<unsigned> published_{0};  // generation_, for spinning members
    std::atomic<int> unfinished_{0};      // parts of this piece not yet done
};

#endif
