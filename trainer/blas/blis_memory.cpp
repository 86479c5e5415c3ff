#include "blis_memory.h"

#include "allocate.h"

#include <blis.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

// A stock: this header at the start of one allocation, the blocks it hands
// out after it, each a multiple of 16 bytes (malloc's alignment).
struct alignas(16) Cblisstock {
    Cblisstock* next;  // the next stock of the list below
    std::size_t size;  // bytes after the header
    std::size_t used;  // bytes handed out, from the start
};

namespace {

// What BLIS 0.9.0 takes besides its packing blocks, as measured, and the
// stock set aside for it (several times the measurement):
// - its start-up: 82 KB in 342 requests, 312 of them freed again, which a
//   stock does not take back;
constexpr std::size_t kStartBytes = 256 * 1024;
// - one more product running at once: 2.3 KB in 21 requests, for its
//   control tree and thread information;
constexpr std::size_t kProductBytes = 16 * 1024;
// - one more block in a pool: its entry in the pool's array of blocks
//   (16 bytes; the array doubles when full).
constexpr std::size_t kBlockEntryBytes = 64;

// The stocks installed by reserves and those BLIS kept, newest first.
pthread_mutex_t stock_lock = PTHREAD_MUTEX_INITIALIZER;
Cblisstock* stocks = nullptr;  // guarded by stock_lock

// Whether a reserve has started BLIS (bli_init) yet.
std::atomic<bool> blis_started{false};

char* stock_start(Cblisstock* s)
{
    return reinterpret_cast<char*>(s + 1);
}

bool stock_holds(Cblisstock* s, const void* p)
{
    const char* q = static_cast<const char*>(p);
    return q >= stock_start(s) && q < stock_start(s) + s->size;
}

// bytes from the first stock with room; null when none has.
void* from_stock(std::size_t bytes)
{
    const std::size_t rounded = bytes > 0 ? (bytes + 15) / 16 * 16 : 16;
    void* p = nullptr;
    pthread_mutex_lock(&stock_lock);
    for (Cblisstock* s = stocks; s != nullptr && p == nullptr; s = s->next)
        if (s->size - s->used >= rounded) {
            p = stock_start(s) + s->used;
            s->used += rounded;
        }
    pthread_mutex_unlock(&stock_lock);
    return p;
}

// A stock of bytes, installed; null when it cannot be allocated.
Cblisstock* new_stock(std::size_t bytes)
{
    auto* s = static_cast<Cblisstock*>(vemo_allocate(sizeof(Cblisstock) + bytes));
    if (s == nullptr)
        return nullptr;
    s->size = bytes;
    s->used = 0;
    pthread_mutex_lock(&stock_lock);
    s->next = stocks;
    stocks = s;
    pthread_mutex_unlock(&stock_lock);
    return s;
}

// ---- The packing blocks ----

// BLIS's two pools of packing blocks: k = 0 blocks of A, 1 panels of B (the
// products pack no C).
pool_t* packing_pool(int k)
{
    const packbuf_t kind = k == 0 ? BLIS_BUFFER_FOR_A_BLOCK : BLIS_BUFFER_FOR_B_PANEL;
    return bli_pba_pool(bli_packbuf_index(kind), bli_pba_query());
}

// What BLIS asks for when it adds a block to pool (bli_fmalloc_align): the
// block and its offset, room to align it, and the pointer BLIS keeps before
// it.
std::size_t request_bytes(pool_t* pool)
{
    return bli_pool_block_size(pool) + bli_pool_offset_size(pool) + bli_pool_align_size(pool) +
           sizeof(void*);
}

std::size_t shortfall(std::size_t have, std::size_t want)
{
    return have < want ? want - have : 0;
}

// Blocks of pool missing for want products at once (under BLIS's lock).
std::size_t blocks_missing(int k, std::size_t want)
{
    return shortfall(bli_pool_num_blocks(packing_pool(k)), want);
}

// One packing block for BLIS, which holds it by an aligned address inside
// it and releases it with free when it ever shrinks the pool.
void* packing_block(std::size_t bytes)
{
    return vemo_allocate(bytes);
}

// The blocks a pool takes while grow_pools grows it (as the pool's own
// allocation function): BLIS's pool lock, which grow_pools holds, guards
// this.
struct Handover {
    void** blocks;
    std::size_t count;
    std::size_t taken;
    std::size_t bytes;  // of each block
};
Handover* handover = nullptr;

void* handover_block(std::size_t bytes)
{
    Handover& h = *handover;
    if (h.taken < h.count && bytes <= h.bytes)
        return h.blocks[h.taken++];
    return vemo_blis_malloc(bytes);
}

// Grows both pools to want blocks with blocks allocated here. False, with
// the pools as they were, when they cannot be allocated.
bool grow_pools(std::size_t want)
{
    pba_t* pba = bli_pba_query();
    std::size_t count[2];
    std::size_t bytes[2];
    bli_pba_lock(pba);
    for (int k = 0; k < 2; k++) {
        count[k] = blocks_missing(k, want);
        bytes[k] = request_bytes(packing_pool(k));
    }
    bli_pba_unlock(pba);
    const std::size_t total = count[0] + count[1];
    if (total == 0)
        return true;

    void** blocks = static_cast<void**>(vemo_allocate(total * sizeof(void*)));
    if (blocks == nullptr)
        return false;
    // count[0] blocks of A, then count[1] panels of B.
    std::size_t made = 0;
    while (made < total) {
        blocks[made] = packing_block(made < count[0] ? bytes[0] : bytes[1]);
        if (blocks[made] == nullptr)
            break;
        made++;
    }
    const bool ok = made == total;
    if (ok) {
        bli_pba_lock(pba);
        Handover h[2] = {{blocks, count[0], 0, bytes[0]}, {blocks + count[0], count[1], 0, bytes[1]}};
        for (int k = 0; k < 2; k++) {
            pool_t* pool = packing_pool(k);
            // Counted again: another thread may have grown the pool since.
            const std::size_t add = blocks_missing(k, want);
            const malloc_ft own = bli_pool_malloc_fp(pool);
            handover = &h[k];
            bli_pool_set_malloc_fp(handover_block, pool);
            if (add > 0)
                bli_pool_grow(add, pool);
            bli_pool_set_malloc_fp(own, pool);
            handover = nullptr;
            for (std::size_t i = 0; i < h[k].taken; i++)
                h[k].blocks[i] = nullptr;
        }
        bli_pba_unlock(pba);
    }
    // What BLIS did not take.
    for (std::size_t i = 0; i < made; i++)
        std::free(blocks[i]);
    std::free(blocks);
    return ok;
}

// Whether BLIS may pack the operands of a product with a rows x columns
// result and inner dimension inner, or of a smaller one. It multiplies
// without packing ("small/unpacked") as soon as a dimension is below its
// threshold for it (rows and columns taken either way round: BLIS may
// transpose a product for its kernel), unless its environment asks it to
// pack (BLIS_PACK_A, BLIS_PACK_B).
bool products_pack(int rows, int columns, int inner)
{
    cntx_t* cntx = bli_gks_query_cntx();
    rntm_t rntm;
    bli_rntm_init_from_global(&rntm);
    return bli_rntm_pack_a(&rntm) || bli_rntm_pack_b(&rntm) ||
           !bli_cntx_l3_sup_thresh_is_met(BLIS_DOUBLE, rows, columns, inner, cntx) ||
           !bli_cntx_l3_sup_thresh_is_met(BLIS_DOUBLE, columns, rows, inner, cntx);
}

// Products BLIS has run at once so far: each holds one array of its small
// block allocator while it runs, and the arrays are kept.
std::size_t products_served()
{
    apool_t* sba = bli_sba_query();
    bli_apool_lock(sba);
    const std::size_t n = bli_pool_num_blocks(bli_apool_pool(sba));
    bli_apool_unlock(sba);
    return n;
}

} // namespace

Cblisreserve::~Cblisreserve()
{
    release();
}

bool Cblisreserve::obtain(int members, int rows, int columns, int inner)
{
    release();
    const std::size_t want = members > 1 ? static_cast<std::size_t>(members) : 1;
    const bool started = blis_started.load();
    // Before start-up the pools are empty and have no block size, and
    // BLIS has no kernels' thresholds to ask: the stock allows for all.
    std::size_t blocks = 2 * want;
    std::size_t products = want;
    if (started) {
        blocks = 0;
        if (products_pack(rows, columns, inner)) {
            pba_t* pba = bli_pba_query();
            bli_pba_lock(pba);
            blocks = blocks_missing(0, want) + blocks_missing(1, want);
            bli_pba_unlock(pba);
        }
        products = shortfall(products_served(), want);
    }
    const std::size_t bytes =
        (started ? 0 : kStartBytes) + products * kProductBytes + blocks * kBlockEntryBytes;
    if (bytes > 0 && (stock = new_stock(bytes)) == nullptr)
        return false;
    if (!started) {
        bli_init();
        blis_started = true;
    }
    if (products_pack(rows, columns, inner) && !grow_pools(want)) {
        release();
        return false;
    }
    return true;
}

void Cblisreserve::release()
{
    if (stock == nullptr)
        return;
    pthread_mutex_lock(&stock_lock);
    const bool untouched = stock->used == 0;
    if (untouched) {
        Cblisstock** link = &stocks;
        while (*link != stock)
            link = &(*link)->next;
        *link = stock->next;
    }
    pthread_mutex_unlock(&stock_lock);
    if (untouched)
        std::free(stock);
    stock = nullptr;
}

extern "C" void* vemo_blis_malloc(std::size_t bytes)
{
    void* p = vemo_allocate_for_blis(bytes);
    return p != nullptr ? p : from_stock(bytes);
}

extern "C" void vemo_blis_free(void* p)
{
    if (p == nullptr)
        return;
    bool stocked = false;
    pthread_mutex_lock(&stock_lock);
    for (Cblisstock* s = stocks; s != nullptr && !stocked; s = s->next)
        stocked = stock_holds(s, p);
    pthread_mutex_unlock(&stock_lock);
    // A block of a stock goes back with the stock, never by itself.
    if (!stocked)
        std::free(p);
}
