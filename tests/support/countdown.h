// An interrupt check for the trainer (its interrupt_check, with the
// Countdown as interrupt_context) that answers true from its n-th poll on,
// and counts the polls.
#ifndef VEMO_TESTS_SUPPORT_COUNTDOWN_H
#define VEMO_TESTS_SUPPORT_COUNTDOWN_H

namespace vemo_test {

struct Countdown {
    int polls_left;
    int polls = 0;
};

inline bool countdown_check(void* context)
{
    Countdown* c = static_cast<Countdown*>(context);
    c->polls++;
    return c->polls_left-- <= 0;
}

}  // namespace vemo_test

#endif
