// The linked queue over records linked through their first word.

#include "zt/core/queue.h"

// Keeps a singly linked queue whose links live in the records themselves, so queueing allocates
// nothing and a record can be in only one such queue at a time. A queue must be initialised first,
// since the other operations test head or tail for null to recognise an empty one.
void zt_queue_init(ZtLinkedQueue* queue) {
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->count = 0;
}

void zt_queue_append(ZtLinkedQueue* queue, void* record) {
  zt_queue_link(record) = nullptr;
  if (queue->tail) {
    zt_queue_link(queue->tail) = record;
  } else {
    queue->head = record;
  }
  queue->tail = record;
  ++queue->count;
}

void zt_queue_push_front(ZtLinkedQueue* queue, void* record) {
  zt_queue_link(record) = queue->head;
  queue->head = record;
  if (!queue->tail) queue->tail = record;
  ++queue->count;
}

void zt_queue_insert_after(ZtLinkedQueue* queue, void* after, void* record) {
  if (after == queue->tail) {
    // Also covers an empty queue, whose tail is null.
    zt_queue_append(queue, record);
    return;
  }
  if (!after) {
    zt_queue_push_front(queue, record);
    return;
  }
  // The new record takes over the old link first; in the other order the rest of the chain would
  // be lost.
  zt_queue_link(record) = zt_queue_link(after);
  zt_queue_link(after) = record;
  ++queue->count;
}

void* zt_queue_pop_front(ZtLinkedQueue* queue) {
  void* record = queue->head;
  if (!record) return nullptr;
  queue->head = zt_queue_link(record);
  // Without this, the next append would link onto a record that has left the queue.
  if (!queue->head) queue->tail = nullptr;
  --queue->count;
  return record;
}

void* zt_queue_remove_after(ZtLinkedQueue* queue, void* after) {
  if (!queue->head) return nullptr;
  // The record after the tail is the first one, round the circle.
  if (!after || after == queue->tail) return zt_queue_pop_front(queue);
  void* record = zt_queue_link(after);
  if (!record) return nullptr;
  zt_queue_link(after) = zt_queue_link(record);
  // `after` has just taken the old tail's null link, so it ends the chain.
  if (record == queue->tail) queue->tail = after;
  --queue->count;
  return record;
}

void zt_queue_concat(ZtLinkedQueue* queue, ZtLinkedQueue* other) {
  if (!other->head) return;
  if (queue->tail) {
    zt_queue_link(queue->tail) = other->head;
  } else {
    queue->head = other->head;
  }
  queue->tail = other->tail;
  queue->count += other->count;
  // Emptying other keeps the records from belonging to two queues.
  zt_queue_init(other);
}
