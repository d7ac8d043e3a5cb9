#include "zt/core/queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Record {
  Record* next;
  int id;
};

// The ids from head to tail; checks that head, tail, count and the tail's
// null link agree.
std::vector<int> walk(const ZtLinkedQueue& q) {
  std::vector<int> ids;
  const Record* last = nullptr;
  for (auto* r = static_cast<const Record*>(q.head); r; r = r->next) {
    ids.push_back(r->id);
    last = r;
  }
  EXPECT_EQ(static_cast<int>(ids.size()), q.count);
  EXPECT_EQ(q.tail, last);
  return ids;
}

struct LinkedQueue : ::testing::Test {
  Record r[6] = {{nullptr, 0}, {nullptr, 1}, {nullptr, 2}, {nullptr, 3}, {nullptr, 4}, {nullptr, 5}};
  ZtLinkedQueue q{};
  void SetUp() override { zt_queue_init(&q); }
  void fill(std::initializer_list<int> ids) {
    for (int id : ids) zt_queue_append(&q, &r[id]);
  }
};

TEST_F(LinkedQueue, AppendPushFrontAndPopKeepHeadTailAndCount) {
  EXPECT_EQ(zt_queue_pop_front(&q), nullptr);
  r[1].next = &r[5];  // a stale link is overwritten by append
  zt_queue_append(&q, &r[1]);
  zt_queue_append(&q, &r[2]);
  zt_queue_push_front(&q, &r[0]);
  EXPECT_EQ(walk(q), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(zt_queue_pop_front(&q), &r[0]);
  EXPECT_EQ(zt_queue_pop_front(&q), &r[1]);
  EXPECT_EQ(zt_queue_pop_front(&q), &r[2]);
  EXPECT_EQ(walk(q), std::vector<int>{});
  EXPECT_EQ(q.head, nullptr);
  zt_queue_push_front(&q, &r[3]);  // into an empty queue: also the tail
  EXPECT_EQ(walk(q), std::vector<int>{3});
}

TEST_F(LinkedQueue, InsertAfterPlacesTheRecord) {
  struct Case {
    std::vector<int> start;
    int after;  // -1: null
    std::vector<int> result;
  } cases[] = {
      {{}, -1, {4}},
      {{1, 2, 3}, 3, {1, 2, 3, 4}},  // after the tail: appended
      {{1, 2, 3}, 1, {1, 4, 2, 3}},
      {{1, 2, 3}, 2, {1, 2, 4, 3}},
      {{1, 2, 3}, -1, {4, 1, 2, 3}},  // after null in a non-empty queue: first
  };
  for (const Case& c : cases) {
    zt_queue_init(&q);
    for (int id : c.start) zt_queue_append(&q, &r[id]);
    zt_queue_insert_after(&q, c.after < 0 ? nullptr : &r[c.after], &r[4]);
    EXPECT_EQ(walk(q), c.result);
  }
}

TEST_F(LinkedQueue, RemoveAfterTakesTheFollowerAndTheHeadAfterTheTail) {
  struct Case {
    std::vector<int> start;
    int after;
    int removed;  // -1: null
    std::vector<int> result;
  } cases[] = {
      {{}, 1, -1, {}},
      {{1}, 1, 1, {}},              // the only record: the queue empties
      {{1, 2, 3}, 3, 1, {2, 3}},    // after the tail: the first record
      {{1, 2, 3}, 1, 2, {1, 3}},
      {{1, 2, 3}, 2, 3, {1, 2}},    // the tail taken out: its predecessor is the tail
  };
  for (const Case& c : cases) {
    zt_queue_init(&q);
    for (int id : c.start) zt_queue_append(&q, &r[id]);
    void* removed = zt_queue_remove_after(&q, &r[c.after]);
    EXPECT_EQ(removed, c.removed < 0 ? nullptr : &r[c.removed]);
    EXPECT_EQ(walk(q), c.result);
    if (c.result.empty()) {
      EXPECT_EQ(q.head, nullptr);
      EXPECT_EQ(q.tail, nullptr);
    }
  }
}

TEST_F(LinkedQueue, ConcatMovesEveryRecordAndEmptiesTheOther) {
  struct Case {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<int> result;
  } cases[] = {
      {{0, 1}, {2, 3, 4}, {0, 1, 2, 3, 4}},
      {{}, {2, 3}, {2, 3}},
      {{0, 1}, {}, {0, 1}},
  };
  for (const Case& c : cases) {
    ZtLinkedQueue other;
    zt_queue_init(&q);
    zt_queue_init(&other);
    for (int id : c.first) zt_queue_append(&q, &r[id]);
    for (int id : c.second) zt_queue_append(&other, &r[id]);
    zt_queue_concat(&q, &other);
    EXPECT_EQ(walk(q), c.result);
    EXPECT_EQ(walk(other), std::vector<int>{});
    EXPECT_EQ(other.head, nullptr);
  }
  // A record appended after a concat goes after the moved tail.
  zt_queue_append(&q, &r[5]);
  EXPECT_EQ(walk(q), (std::vector<int>{0, 1, 5}));
}

}  // namespace
