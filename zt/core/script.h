// Text model scripts (".ztx"): the reader and the writer.
//
// A script describes a model as one model-builder call per line: a keyword
// (any case), its arguments, and then anything, which is ignored. Blank lines
// and lines whose first token begins with '#' are passed over. A script ends
// at "modelend", or at the "clumpend" that closes the outermost clump when no
// model is open; text after that point is not read.
//
//   modelbegin
//     clumpbegin
//       color 1 0 0
//       vertex 0 0 0
//       vertex 1 0 0 uv 1 0
//       vertex 0 1 0 normal 0 0 1
//       triangle 1 2 3 tag 7
//     clumpend
//   modelend
//
// Numbers are read as the C library reads them in the C locale into their
// 32-bit width; a number out of range, or a real that is not finite, is a
// bad argument (error 5).
//
// The writer produces text the reader accepts, and reading it back gives the
// same hierarchy: matrices, tags, hints, axis alignment, vertices with their
// normals and texture coordinates, polygons with their tags and materials,
// and the children. Its numbers are written "%f" in the C locale, its lines
// end with LF, and it indents by two spaces a level.
//
// Both record their failures in the error status (error.h) and answer null
// or 0.
#pragma once

#include <cstdint>
#include <cstdio>

struct ZtClump;

// Scripts read through "include" and "includegeometry" nest: a script may
// include one that includes another, down to this many scripts being read at
// once (the first one included). A deeper include is refused as a file that
// cannot be opened (error 14), so a script that includes itself fails
// instead of recursing without end.
constexpr int32_t kZtScriptMaxNesting = 16;

// Reads a script from an open text file positioned at its start and returns
// the clump hierarchy it builds (the caller owns it), or null. The reader
// works in a parse context of its own on top of the model builder's stack
// (builder.h), so the trace and texture settings a script changes are back
// to their earlier values when it ends, whether it succeeds or fails. On a
// failure every clump made so far is destroyed and the builder's stacks
// return to their depths before the script.
//
// Errors of the reader itself: 4 a word that is no keyword or no option of
// the keyword; 5 a missing or unconvertible argument, or the end of the text
// before the script is done; 40 a script that ended without making a clump;
// 41 / 42 a polygon count below 3 / above 255 (the line is passed over and
// reading goes on); 28, 30, 53, 55, 68, 69 a word that the sampling, trace,
// axis-alignment, dithering or gamma keyword does not know; 54, 58, 73 a
// word that is no hint, texture mode or material mode; 59, 60, 74 a missing
// hint, texture-mode or material-mode list. Errors of the builder calls and
// of included scripts pass through.
ZtClump* ZtScriptRead(FILE* file);

// Finds the script `name` along the shape path (shape_path.h; error 13 when
// it is not found), opens it in text mode (error 14 when it cannot be
// opened) and reads it with ZtScriptRead.
ZtClump* ZtModelScriptRead(const char* name);

// Writes the hierarchy as a script ("ModelBegin" ... "ModelEnd") to an open
// text file and flushes it. Returns the clump, or null: error 6 when a write
// fails (what was written stays), 27 for a material drawn as an outline
// (which no script can say), 29 for an unknown light sampling, 41 for a
// polygon of fewer than three vertices. The material stack is back at its
// depth before the call in every case.
//
// A texture is written by its dictionary name. A texture whose name cannot
// be had (it is in no dictionary, or its dictionary does not list it, which
// leaves error 103 pending) gets no line and the writing goes on.
ZtClump* ZtScriptWrite(ZtClump* clump, FILE* file);

// Writes the hierarchy as a script into the named file (created or emptied,
// text mode). 1 on success; 0 with error 1 for a null argument, 14 when the
// file cannot be opened, the writer's error when it fails, or 12 when the
// file cannot be closed. The file is closed in every case.
int32_t ZtModelScriptWrite(const char* name, ZtClump* clump);
