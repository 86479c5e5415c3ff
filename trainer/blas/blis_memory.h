// BLIS's memory, obtained by the module before a call's first product.
//
// BLIS packs the operands of a product into blocks from two pools of its
// own, one block of A and one panel of B (13 MB with the usual kernels) for
// each product running at the same time. It grows the pools the first time
// more products run at once than ever before, keeps them for the life of
// the module, takes them and the small blocks of its bookkeeping with
// malloc, and ends the whole process when malloc fails. So that a shortage
// never reaches it:
//
//  - The build renames BLIS's malloc and free to vemo_blis_malloc and
//    vemo_blis_free (cmake/FindBLIS.cmake), defined here. A request goes to
//    the system (vemo_allocate_for_blis) and, should the system refuse it,
//    to the stock of the call's reserve.
//  - Before its first product a call obtains a Cblisreserve for its team
//    and the shape of its products. When BLIS may pack them (it multiplies
//    small ones, a C x N by N x N product with fewer than 256 classes among
//    them with the usual kernels, without packing), its two pools are grown
//    to one block per team member with blocks the module allocates
//    (vemo_allocate) and hands over. A stock is set aside for the
//    bookkeeping that products running at once for the first time add, and
//    for BLIS's start-up on the first call of a process. When any of that
//    cannot be allocated, the pools stay as they were and the call is
//    refused as out of memory.
//
// Products of the team then take no block from the system, and BLIS's
// small requests are met whatever the system answers. A stock that BLIS
// took from is BLIS's for the life of the module; an untouched one is
// released with the reserve. Only a request beyond the stock, which would
// mean that BLIS needs more than it was measured to (blis_memory.cpp), can
// still get null from the system and end the process.
#ifndef VEMO_BLIS_MEMORY_H
#define VEMO_BLIS_MEMORY_H

#include <cstddef>

struct Cblisstock;

class Cblisreserve {
public:
    Cblisreserve() = default;
    ~Cblisreserve();  // release()
    Cblisreserve(const Cblisreserve&) = delete;
    Cblisreserve& operator=(const Cblisreserve&) = delete;

    // Makes BLIS ready for products on up to `members` threads at once,
    // none with a larger result than rows x columns or a longer inner
    // dimension than inner (team_size_for's shape). False when memory ran
    // short: BLIS's pools are as they were, and nothing of the reserve is
    // held.
    bool obtain(int members, int rows, int columns, int inner);
    // Ends the reserve's hold on its stock. Safe to call again.
    void release();

    Cblisstock* stock = nullptr;  // null when none was needed
};

// BLIS's malloc and free.
extern "C" void* vemo_blis_malloc(std::size_t bytes);
extern "C" void vemo_blis_free(void* p);

#endif
