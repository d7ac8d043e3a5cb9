// Single lists of words on the pool "singlelist".

#include "zt/core/slist.h"

#include "zt/core/error.h"
#include "zt/core/freelist.h"

namespace {

// Nodes are allocated from and returned to this one pool, so zt_slist_open must run before the
// first push, copy or map.
ZtFreeList* g_pool = nullptr;

// Passes a failed allocation back as null; push and copy record the error and decide what their
// caller gets.
ZtSingleList* node_new(ZtSingleList* next, ZtUserData value) {
  auto* node = static_cast<ZtSingleList*>(ZtFreeListAlloc(g_pool));
  if (!node) return nullptr;
  node->next = next;
  node->value = value;
  return node;
}

void node_free(ZtSingleList* node) { ZtFreeListFree(g_pool, node); }

// Yields a reference to the record's first word, so one helper both reads a link and, in
// zt_slist_concat, assigns it.
void*& chain_link(void* record) { return *static_cast<void**>(record); }

}  // namespace

int32_t zt_slist_open() {
  g_pool = ZtFreeListCreate("singlelist", static_cast<int32_t>(sizeof(ZtSingleList)));
  return g_pool ? 1 : 0;
}

int32_t zt_slist_close() {
  ZtFreeListDestroy(g_pool);
  return 1;
}

ZtSingleList* zt_slist_push(ZtSingleList* list, ZtUserData value) {
  if (value == 0) return list;
  ZtSingleList* node = node_new(list, value);
  if (!node) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return list;
  }
  return node;
}

ZtSingleList* zt_slist_push_unique(ZtSingleList* list, ZtUserData value) {
  if (zt_slist_contains(list, value)) return list;
  return zt_slist_push(list, value);
}

ZtSingleList* zt_slist_pop(ZtSingleList* list) {
  if (!list) return nullptr;
  // The link is read before the node goes back to the pool, as the node must not be touched after
  // that.
  ZtSingleList* rest = list->next;
  node_free(list);
  return rest;
}

ZtSingleList* zt_slist_remove(ZtSingleList* list, ZtUserData value) {
  // Addresses the pointer that leads to the current node: first the local `list`, later the
  // previous node's `next`. Removing the first node thus needs no special case, and `list` is
  // already the new head on return.
  ZtSingleList** link = &list;
  for (ZtSingleList* node = list; node; node = node->next) {
    if (node->value == value) {
      *link = node->next;
      node_free(node);
      // Going on would read `next` from the node just freed.
      break;
    }
    link = &node->next;
  }
  return list;
}

ZtSingleList* zt_slist_copy(ZtSingleList* list, const ZtSingleList* source) {
  // The copy is built in the source's order and the list hung after it. Out
  // of memory: error 3 and the list comes back unchanged.
  ZtSingleList* head = nullptr;
  // The link to fill next. With nothing to copy it still addresses `head`, so the final store
  // makes the result `list` itself.
  ZtSingleList** tail = &head;
  for (const ZtSingleList* node = source; node; node = node->next) {
    if (node->value == 0) continue;
    ZtSingleList* copy = node_new(nullptr, node->value);
    if (!copy) {
      ZtErrorSet(ZT_ERR_NO_MEMORY);
      // The partial copy ends in null and is not yet joined to `list`, so destroying it leaves the
      // caller's nodes alone.
      zt_slist_destroy(head);
      return list;
    }
    *tail = copy;
    tail = &copy->next;
  }
  *tail = list;
  return head;
}

ZtSingleList* zt_slist_map(const ZtSingleList* source, ZtSingleListFn fn, ZtUserData data) {
  ZtSingleList* out = nullptr;
  // Pushing at the front reverses the order: results 11, 12, 13 end up as 13, 12, 11.
  for (const ZtSingleList* node = source; node; node = node->next) out = zt_slist_push(out, fn(node->value, data));
  return out;
}

ZtUserData zt_slist_for_each(ZtSingleList* list, ZtSingleListFn fn, ZtUserData data) {
  ZtUserData result = reinterpret_cast<ZtUserData>(list);
  for (ZtSingleList* node = list; node; node = node->next) result = fn(node->value, data);
  return result;
}

ZtSingleList* zt_slist_destroy_with(ZtSingleList* list, ZtSingleListFn fn, ZtUserData data) {
  if (fn)
    for (ZtSingleList* node = list; node; node = node->next) fn(node->value, data);
  zt_slist_destroy(list);
  return nullptr;
}

int32_t zt_slist_destroy(ZtSingleList* list) {
  while (list) list = zt_slist_pop(list);
  return 0;
}

int32_t zt_slist_contains(const ZtSingleList* list, ZtUserData value) {
  for (const ZtSingleList* node = list; node; node = node->next)
    if (node->value == value) return 1;
  return 0;
}

void* zt_slist_last(void* chain) {
  if (!chain) return nullptr;
  while (chain_link(chain)) chain = chain_link(chain);
  return chain;
}

int32_t zt_slist_length(const void* chain) {
  int32_t n = 0;
  for (void* p = const_cast<void*>(chain); p; p = chain_link(p)) ++n;
  return n;
}

void* zt_slist_concat(void* first, void* second) {
  if (!first) return second;
  // Hanging a chain after its own last record would make a ring, on which last and length never
  // finish.
  if (!second || second == first) return first;
  chain_link(zt_slist_last(first)) = second;
  return first;
}
