/* The six exported functions of the JPEG codec library and its table of open
 * sources. A handle is a running number (never reused while the library is
 * loaded), so a stale handle or metadata token is recognised as unknown
 * instead of naming some later source. Sources are read into memory whole at
 * open time, so a picture can be decoded more than once and its markers stay
 * available until jpg_close. */
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jpg_codec.h"
#include "jpg_internal.h"

/* Largest stream accepted: the length argument of jpg_open_mem is 32-bit. */
#define JPG_MAX_STREAM ((size_t)INT32_MAX)
/* JPEG's own limit on each dimension. */
#define JPG_MAX_DIMENSION 65500

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static JpgSource** g_sources = NULL;
static size_t g_count = 0, g_capacity = 0;
static int32_t g_next_handle = 1;

static JpgSource* find_locked(int32_t handle) {
  size_t i;
  if (handle <= 0) return NULL;
  for (i = 0; i < g_count; i++)
    if (g_sources[i]->handle == handle) return g_sources[i];
  return NULL;
}

static void free_source(JpgSource* src) {
  if (!src) return;
  jpg_free_markers(src->markers);
  free(src->profile);
  free(src->data);
  free(src);
}

/* Decoding and encoding run outside the lock, so that several threads can
 * work at once: a source is pinned (users) while it is read, and a close that
 * meets a pinned source leaves the freeing to its last user. */
static const JpgSource* acquire(int32_t handle) {
  JpgSource* src;
  pthread_mutex_lock(&g_lock);
  src = find_locked(handle);
  if (src) src->users++;
  pthread_mutex_unlock(&g_lock);
  return src;
}

static void release(const JpgSource* pinned) {
  JpgSource* src = (JpgSource*)pinned;
  int last;
  pthread_mutex_lock(&g_lock);
  last = --src->users == 0 && src->closed;
  pthread_mutex_unlock(&g_lock);
  if (last) free_source(src);
}

/* Takes ownership of data; returns the new handle or 0. */
static int32_t open_source(unsigned char* data, size_t size) {
  JpgSource* src = (JpgSource*)calloc(1, sizeof *src);
  int32_t handle = 0;
  if (!src) {
    free(data);
    return 0;
  }
  src->data = data;
  src->size = size;
  if (jpg_source_read_header(src) != JPG_OK) {
    free_source(src);
    return 0;
  }
  pthread_mutex_lock(&g_lock);
  if (g_count == g_capacity) {
    size_t cap = g_capacity ? g_capacity * 2 : 16;
    JpgSource** grown = (JpgSource**)realloc(g_sources, cap * sizeof *grown);
    if (grown) {
      g_sources = grown;
      g_capacity = cap;
    }
  }
  if (g_count < g_capacity) {
    if (g_next_handle <= 0) g_next_handle = 1; /* after 2^31 opens */
    handle = src->handle = g_next_handle++;
    g_sources[g_count++] = src;
  }
  pthread_mutex_unlock(&g_lock);
  if (!handle) free_source(src);
  return handle;
}

JPG_EXPORT int32_t jpg_open_file(const char* path) {
  FILE* f;
  long size;
  unsigned char* data;
  if (!path) return 0;
  f = fopen(path, "rb");
  if (!f) return 0;
  if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) <= 0 || (size_t)size > JPG_MAX_STREAM ||
      fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return 0;
  }
  data = (unsigned char*)malloc((size_t)size);
  if (!data || fread(data, 1, (size_t)size, f) != (size_t)size) {
    free(data);
    fclose(f);
    return 0;
  }
  fclose(f);
  return open_source(data, (size_t)size);
}

JPG_EXPORT int32_t jpg_open_mem(const void* data, int32_t length) {
  unsigned char* copy;
  if (!data || length <= 0) return 0;
  copy = (unsigned char*)malloc((size_t)length);
  if (!copy) return 0;
  memcpy(copy, data, (size_t)length);
  return open_source(copy, (size_t)length);
}

JPG_EXPORT int32_t jpg_info(int32_t handle, int32_t* width, int32_t* height, int32_t* components,
                            int32_t* dpi_x, int32_t* dpi_y, int32_t* metadata) {
  const JpgSource* src;
  pthread_mutex_lock(&g_lock);
  src = find_locked(handle);
  if (src) {
    if (width) *width = src->width;
    if (height) *height = src->height;
    if (components) *components = src->components;
    if (dpi_x) *dpi_x = src->dpi_x;
    if (dpi_y) *dpi_y = src->dpi_y;
    if (metadata) *metadata = jpg_source_has_carried_data(src) ? src->handle : 0;
  }
  pthread_mutex_unlock(&g_lock);
  return src ? JPG_OK : JPG_ERR_ARGUMENT;
}

JPG_EXPORT int32_t jpg_img_load(int32_t handle, void* pixels) {
  const JpgSource* src;
  int result;
  if (!pixels) return JPG_ERR_ARGUMENT;
  src = acquire(handle);
  if (!src) return JPG_ERR_ARGUMENT;
  result = jpg_source_decode(src, (unsigned char*)pixels);
  release(src);
  return result;
}

JPG_EXPORT int32_t jpg_close(int32_t handle) {
  JpgSource* src = NULL;
  size_t i;
  JpgSource* to_free = NULL;
  pthread_mutex_lock(&g_lock);
  for (i = 0; i < g_count; i++) {
    if (g_sources[i]->handle != handle) continue;
    src = g_sources[i];
    g_sources[i] = g_sources[--g_count];
    break;
  }
  if (src && src->users > 0)
    src->closed = 1;
  else
    to_free = src;
  pthread_mutex_unlock(&g_lock);
  free_source(to_free);
  return src ? JPG_OK : JPG_ERR_ARGUMENT;
}

static int write_whole_file(const char* path, const unsigned char* data, size_t size) {
  FILE* f = fopen(path, "wb");
  int ok;
  if (!f) return 0;
  ok = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0) ok = 0;
  if (!ok) remove(path);
  return ok;
}

JPG_EXPORT int32_t jpg_write_file(const char* path, void* out_buffer, int32_t* out_size,
                                  const void* pixels, int32_t width, int32_t height,
                                  int32_t dpi_x, int32_t dpi_y, int32_t quality,
                                  int32_t metadata) {
  const JpgSource* src = NULL;
  size_t written = 0, grown_size = 0;
  unsigned char* grown = NULL;
  int result;

  if (!pixels || width <= 0 || height <= 0 || width > JPG_MAX_DIMENSION ||
      height > JPG_MAX_DIMENSION)
    return JPG_ERR_ARGUMENT;
  if (!path && (!out_buffer || !out_size || *out_size <= 0)) return JPG_ERR_ARGUMENT;

  if (metadata != 0) {
    src = acquire(metadata);
    if (!src) return JPG_ERR_TOKEN;
  }
  result = jpg_encode((const unsigned char*)pixels, width, height, dpi_x, dpi_y, quality,
                      src, path ? NULL : (unsigned char*)out_buffer,
                      path ? 0 : (size_t)*out_size, &written, &grown, &grown_size);
  if (src) release(src);

  if (result == JPG_OK && path) {
    if (grown_size > JPG_MAX_STREAM || !write_whole_file(path, grown, grown_size))
      result = JPG_ERR_FILE;
  }
  free(grown);
  if (out_size) *out_size = result == JPG_OK ? (int32_t)written : 0;
  return result;
}

/* Sources still open when the library is unloaded are released with it. */
__attribute__((destructor)) static void jpg_unload(void) {
  size_t i;
  pthread_mutex_lock(&g_lock);
  for (i = 0; i < g_count; i++) free_source(g_sources[i]);
  free(g_sources);
  g_sources = NULL;
  g_count = g_capacity = 0;
  pthread_mutex_unlock(&g_lock);
}
