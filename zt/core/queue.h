// The linked queue: a head, a tail and a count over records whose first
// word is the link to the next record. It holds, among others, the chain of
// all pools. Every operation keeps head, tail and count right.
#pragma once

#include <cstdint>

struct ZtLinkedQueue {
  void* head;     // first record; null when empty
  void* tail;     // last record; null when empty
  int32_t count;
};

// Empties the queue (the records are not touched).
void zt_queue_init(ZtLinkedQueue* queue);
// Puts the record last; its link becomes null.
void zt_queue_append(ZtLinkedQueue* queue, void* record);
// Puts the record first.
void zt_queue_push_front(ZtLinkedQueue* queue, void* record);
// Links the record in after `after`. After the tail (or after null in an
// empty queue) it appends; after null in a non-empty queue it puts the
// record first.
void zt_queue_insert_after(ZtLinkedQueue* queue, void* after, void* record);
// Takes out the first record; null when empty.
void* zt_queue_pop_front(ZtLinkedQueue* queue);
// Takes out the record that follows `after`. When `after` is the tail (or
// null) it takes out the first record, the one that follows the tail round
// the circle. Null for an empty queue.
void* zt_queue_remove_after(ZtLinkedQueue* queue, void* after);
// Appends all of other's records and leaves other empty; nothing when other
// is empty.
void zt_queue_concat(ZtLinkedQueue* queue, ZtLinkedQueue* other);

// The link word of a queued record.
inline void*& zt_queue_link(void* record) { return *static_cast<void**>(record); }
