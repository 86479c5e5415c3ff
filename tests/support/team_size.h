// VEMO_NUM_THREADS set for one scope: the team size of the module's calls
// made within it.
#ifndef VEMO_TESTS_SUPPORT_TEAM_SIZE_H
#define VEMO_TESTS_SUPPORT_TEAM_SIZE_H

#include <cstdlib>
#include <string>

namespace vemo_test {

// Sets VEMO_NUM_THREADS for one scope, and puts back what was there.
class TeamSize {
public:
    explicit TeamSize(int size)
    {
        if (const char* old = std::getenv("VEMO_NUM_THREADS"))
            old_ = old;
        setenv("VEMO_NUM_THREADS", std::to_string(size).c_str(), 1);
    }
    ~TeamSize()
    {
        if (old_.empty())
            unsetenv("VEMO_NUM_THREADS");
        else
            setenv("VEMO_NUM_THREADS", old_.c_str(), 1);
    }
    TeamSize(const TeamSize&) = delete;
    TeamSize& operator=(const TeamSize&) = delete;

private:
    std::string old_;
};

}  // namespace vemo_test

#endif
