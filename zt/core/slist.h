// Single lists of words: a list is a pointer to its first node, null when
// empty; a node {next, value} comes from the pool "singlelist". The value 0
// is never stored. Values are pointer-wide words.
//
// zt_slist_last, zt_slist_length and zt_slist_concat work on any chain of
// records linked through their first word.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtSingleList {
  ZtSingleList* next;
  ZtUserData value;
};

using ZtSingleListFn = ZtUserData (*)(ZtUserData value, ZtUserData data);

// The module's open (creates the pool; 1 when it exists) and close (1).
int32_t zt_slist_open();
int32_t zt_slist_close();

// Puts a node holding `value` first. A value of 0 is not stored; out of
// memory is error 3; either way the list comes back unchanged.
ZtSingleList* zt_slist_push(ZtSingleList* list, ZtUserData value);
// As push, unless a node already holds the value.
ZtSingleList* zt_slist_push_unique(ZtSingleList* list, ZtUserData value);
// Frees the first node; returns the rest (null for an empty list).
ZtSingleList* zt_slist_pop(ZtSingleList* list);
// Frees the first node holding the value; the list unchanged when none does.
ZtSingleList* zt_slist_remove(ZtSingleList* list, ZtUserData value);
// Puts the values of `source` in front of `list`, in the source's order.
ZtSingleList* zt_slist_copy(ZtSingleList* list, const ZtSingleList* source);
// A new list of fn(value, data) for every node of the source; zero results
// are left out; the new list is in reverse order.
ZtSingleList* zt_slist_map(const ZtSingleList* source, ZtSingleListFn fn, ZtUserData data);
// fn(value, data) for every node; returns the last result (the list itself,
// as a word, when empty).
ZtUserData zt_slist_for_each(ZtSingleList* list, ZtSingleListFn fn, ZtUserData data);
// fn(value, data) for every node (when fn is given), then every node freed.
// Returns null.
ZtSingleList* zt_slist_destroy_with(ZtSingleList* list, ZtSingleListFn fn, ZtUserData data);
// Frees every node; returns 0.
int32_t zt_slist_destroy(ZtSingleList* list);
// 1 when a node holds the value, else 0.
int32_t zt_slist_contains(const ZtSingleList* list, ZtUserData value);

// On chains linked through their first word: the last record (null for
// none); the number of records; the first chain with the second hung after
// its last record (the second when the first is empty; the first when the
// second is empty or is the same chain).
void* zt_slist_last(void* chain);
int32_t zt_slist_length(const void* chain);
void* zt_slist_concat(void* first, void* second);
