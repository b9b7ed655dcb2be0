// The field buffer's format: a self-contained block (layout in gvapi.h)
// read and changed in place. These functions take the block's address and
// its real size, check every offset against them, and neither lock, log
// nor allocate: the functions in fml.cpp do that around them.
#ifndef GVAPI_FIELD_BUFFER_H
#define GVAPI_FIELD_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace gvapi {

// The type of a field identifier, or -1 when it has none.
int FieldType(int id);

// Makes an empty buffer of `size` bytes at p (size >= GVAPI_FB_HEADER_SIZE).
void FbInit(unsigned char *p, size_t size);
// 0 when the header at p describes a buffer that lies within `cap` bytes,
// else GVAPI_FB_EFORMAT. Every function but preparation starts with it.
int FbCheck(const unsigned char *p, size_t cap);
// Buffer preparation (gvapi_fml_prepare) of the first `length` bytes.
int FbPrepare(unsigned char *p, size_t cap, long length);

// The header's numbers, for a checked buffer.
uint32_t FbSize(const unsigned char *p);
uint32_t FbPacked(const unsigned char *p);
uint32_t FbUnpacked(const unsigned char *p);
uint32_t FbCount(const unsigned char *p);
void FbSetTid(unsigned char *p, int tid);
// Sets the block's size; the caller has checked that the packed data fits.
// An index that no longer fits is dropped.
void FbSetSize(unsigned char *p, size_t size);
void FbDropIndex(unsigned char *p);

// The field functions, on a checked buffer.
int FbAdd(unsigned char *p, int id, const void *value, long length);
int FbChange(unsigned char *p, int id, int occ, const void *value, long length);
int FbGet(const unsigned char *p, int id, int occ, void *buffer, long *length);
int FbDelete(unsigned char *p, int id, int occ);
int FbLineCount(const unsigned char *p, int id);
int FbUserDataInit(unsigned char *p);
int FbSetBucket(unsigned char *p, int bucket);
// The size the block needs for an index of at least `slots` slots (at
// least its packed length plus the slots the fields need).
uint64_t FbIndexSize(const unsigned char *p, int slots);
// Builds the index; the block's size is at least FbIndexSize.
void FbBuildIndex(unsigned char *p, int slots);

}  // namespace gvapi

#endif
