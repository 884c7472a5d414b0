// PlatGl: OpenGL 3.3 (core) and EGL, loaded at run time. Nothing of ours links a GL
// library: libEGL is opened with dlopen when first asked for, and every function
// used is fetched by name through eglGetProcAddress into one table, so the program
// starts and runs on a machine without any GL library and only the executor that
// needs OpenGL learns that it cannot have it.
//
// The context is the desktop's when the window presenter runs at the first start (its
// frames are then shown by swapping the desktop windows' buffers, see PlatGlShow),
// else headless: EGL's surfaceless platform (Mesa), else the default display with a
// small pbuffer. Drawing goes to framebuffer objects either way. One context for the
// process, made current on the thread that asks for it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef float GLfloat;
typedef double GLdouble;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef char GLchar;
typedef ptrdiff_t GLsizeiptr;
typedef ptrdiff_t GLintptr;
typedef unsigned char GLubyte;

// The functions used, as (result, name, parameters).
#define PLAT_GL_FUNCTIONS(X)                                                                                           \
    X(const GLubyte*, glGetString, (GLenum))                                                                           \
    X(const GLubyte*, glGetStringi, (GLenum, GLuint))                                                                  \
    X(void, glGetIntegerv, (GLenum, GLint*))                                                                           \
    X(GLenum, glGetError, (void))                                                                                      \
    X(void, glEnable, (GLenum))                                                                                        \
    X(void, glDisable, (GLenum))                                                                                       \
    X(void, glViewport, (GLint, GLint, GLsizei, GLsizei))                                                              \
    X(void, glScissor, (GLint, GLint, GLsizei, GLsizei))                                                               \
    X(void, glClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                                        \
    X(void, glClearDepth, (GLdouble))                                                                                  \
    X(void, glClearStencil, (GLint))                                                                                   \
    X(void, glClear, (GLbitfield))                                                                                     \
    X(void, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                                                 \
    X(void, glDepthMask, (GLboolean))                                                                                  \
    X(void, glDepthFunc, (GLenum))                                                                                     \
    X(void, glStencilFunc, (GLenum, GLint, GLuint))                                                                    \
    X(void, glStencilOp, (GLenum, GLenum, GLenum))                                                                     \
    X(void, glStencilMask, (GLuint))                                                                                   \
    X(void, glBlendFunc, (GLenum, GLenum))                                                                             \
    X(void, glCullFace, (GLenum))                                                                                      \
    X(void, glFrontFace, (GLenum))                                                                                     \
    X(void, glPolygonMode, (GLenum, GLenum))                                                                           \
    X(void, glPixelStorei, (GLenum, GLint))                                                                            \
    X(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                                     \
    X(void, glFinish, (void))                                                                                          \
    X(void, glGenTextures, (GLsizei, GLuint*))                                                                         \
    X(void, glDeleteTextures, (GLsizei, const GLuint*))                                                                \
    X(void, glBindTexture, (GLenum, GLuint))                                                                           \
    X(void, glActiveTexture, (GLenum))                                                                                 \
    X(void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))                \
    X(void, glTexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))             \
    X(void, glCompressedTexImage2D, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))            \
    X(void, glTexParameteri, (GLenum, GLenum, GLint))                                                                  \
    X(void, glTexParameterf, (GLenum, GLenum, GLfloat))                                                                \
    X(void, glGenFramebuffers, (GLsizei, GLuint*))                                                                     \
    X(void, glDeleteFramebuffers, (GLsizei, const GLuint*))                                                            \
    X(void, glBindFramebuffer, (GLenum, GLuint))                                                                       \
    X(void, glFramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                                           \
    X(GLenum, glCheckFramebufferStatus, (GLenum))                                                                      \
    X(void, glGenBuffers, (GLsizei, GLuint*))                                                                          \
    X(void, glDeleteBuffers, (GLsizei, const GLuint*))                                                                 \
    X(void, glBindBuffer, (GLenum, GLuint))                                                                            \
    X(void, glBufferData, (GLenum, GLsizeiptr, const void*, GLenum))                                                   \
    X(void, glGenVertexArrays, (GLsizei, GLuint*))                                                                     \
    X(void, glDeleteVertexArrays, (GLsizei, const GLuint*))                                                            \
    X(void, glBindVertexArray, (GLuint))                                                                               \
    X(void, glEnableVertexAttribArray, (GLuint))                                                                       \
    X(void, glDisableVertexAttribArray, (GLuint))                                                                      \
    X(void, glVertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                           \
    X(GLuint, glCreateShader, (GLenum))                                                                                \
    X(void, glShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))                                     \
    X(void, glCompileShader, (GLuint))                                                                                 \
    X(void, glGetShaderiv, (GLuint, GLenum, GLint*))                                                                   \
    X(void, glGetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                                                  \
    X(void, glDeleteShader, (GLuint))                                                                                  \
    X(GLuint, glCreateProgram, (void))                                                                                 \
    X(void, glAttachShader, (GLuint, GLuint))                                                                          \
    X(void, glLinkProgram, (GLuint))                                                                                   \
    X(void, glGetProgramiv, (GLuint, GLenum, GLint*))                                                                  \
    X(void, glGetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                                                 \
    X(void, glDeleteProgram, (GLuint))                                                                                 \
    X(void, glUseProgram, (GLuint))                                                                                    \
    X(void, glBindAttribLocation, (GLuint, GLuint, const GLchar*))                                                     \
    X(void, glBindFragDataLocation, (GLuint, GLuint, const GLchar*))                                                   \
    X(GLint, glGetUniformLocation, (GLuint, const GLchar*))                                                            \
    X(void, glUniform1i, (GLint, GLint))                                                                               \
    X(void, glUniform1f, (GLint, GLfloat))                                                                             \
    X(void, glUniform2f, (GLint, GLfloat, GLfloat))                                                                    \
    X(void, glUniform4f, (GLint, GLfloat, GLfloat, GLfloat, GLfloat))                                                  \
    X(void, glUniform4fv, (GLint, GLsizei, const GLfloat*))                                                            \
    X(void, glUniformMatrix2fv, (GLint, GLsizei, GLboolean, const GLfloat*))                                           \
    X(void, glDrawElements, (GLenum, GLsizei, GLenum, const void*))                                                    \
    X(void, glDrawArrays, (GLenum, GLint, GLsizei))                                                                    \
    X(void, glBlitFramebuffer, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))

struct PlatGl {
#define PLAT_GL_MEMBER(result, name, params) result(*name) params;
    PLAT_GL_FUNCTIONS(PLAT_GL_MEMBER)
#undef PLAT_GL_MEMBER
    bool s3tc;          // DXT1/3/5 upload as they are
    bool anisotropic;   // GL_TEXTURE_MAX_ANISOTROPY is understood
    char renderer[128]; // GL_RENDERER, for the log and the tests
    bool desktop;       // the desktop's context: PlatGlShow can show frames in its windows
};

// Opens EGL and makes the headless context current on this thread. Null, with *why
// saying what was missing, when OpenGL 3.3 cannot be had here; the answer is kept.
const PlatGl* PlatGlStart(const char** why);
// Makes the context current on the calling thread again (after another thread used it).
// False when the context is gone (its display was terminated by another user of it,
// or the driver lost it): the caller draws without OpenGL from then on.
bool PlatGlMakeCurrent();

// Makes the window's desktop window what framebuffer 0 shows, with `interval` vertical
// blanks per swap; *width, *height: its size. False when the context is headless or the
// window has no desktop window now (see PlatWindowGlTarget). After drawing into
// framebuffer 0, PlatGlSwap shows it.
bool PlatGlShow(uint32_t window, int interval, int* width, int* height);
void PlatGlSwap(uint32_t window);

// Tests: the EGL library's name to open at the next start (null: "libEGL.so.1"). Only
// before the first start of the process.
void PlatGlSetLibraryForTests(const char* name);
// Tests: takes the context away as another user of the display terminating it would.
void PlatGlLoseForTests();

// OpenGL's numbers used by our code (the public GL and EGL registry values).
enum : GLenum {
    GL_NO_ERROR = 0,
    GL_POINTS = 0x0000,
    GL_LINES = 0x0001,
    GL_TRIANGLES = 0x0004,
    GL_NEVER = 0x0200,
    GL_LESS = 0x0201,
    GL_EQUAL = 0x0202,
    GL_LEQUAL = 0x0203,
    GL_GREATER = 0x0204,
    GL_NOTEQUAL = 0x0205,
    GL_GEQUAL = 0x0206,
    GL_ALWAYS = 0x0207,
    GL_ZERO = 0,
    GL_ONE = 1,
    GL_SRC_COLOR = 0x0300,
    GL_ONE_MINUS_SRC_COLOR = 0x0301,
    GL_SRC_ALPHA = 0x0302,
    GL_ONE_MINUS_SRC_ALPHA = 0x0303,
    GL_DST_ALPHA = 0x0304,
    GL_ONE_MINUS_DST_ALPHA = 0x0305,
    GL_DST_COLOR = 0x0306,
    GL_ONE_MINUS_DST_COLOR = 0x0307,
    GL_SRC_ALPHA_SATURATE = 0x0308,
    GL_FRONT = 0x0404,
    GL_BACK = 0x0405,
    GL_FRONT_AND_BACK = 0x0408,
    GL_CW = 0x0900,
    GL_CCW = 0x0901,
    GL_CULL_FACE = 0x0B44,
    GL_DEPTH_TEST = 0x0B71,
    GL_STENCIL_TEST = 0x0B90,
    GL_KEEP = 0x1E00,
    GL_REPLACE = 0x1E01,
    GL_INCR = 0x1E02,
    GL_DECR = 0x1E03,
    GL_INVERT = 0x150A,
    GL_INCR_WRAP = 0x8507,
    GL_DECR_WRAP = 0x8508,
    GL_BLEND = 0x0BE2,
    GL_SCISSOR_TEST = 0x0C11,
    GL_UNPACK_ROW_LENGTH = 0x0CF2,
    GL_UNPACK_ALIGNMENT = 0x0CF5,
    GL_PACK_ROW_LENGTH = 0x0D02,
    GL_PACK_ALIGNMENT = 0x0D05,
    GL_TEXTURE_2D = 0x0DE1,
    GL_UNSIGNED_BYTE = 0x1401,
    GL_UNSIGNED_SHORT = 0x1403,
    GL_UNSIGNED_INT = 0x1405,
    GL_FLOAT = 0x1406,
    GL_DEPTH_COMPONENT = 0x1902,
    GL_RGB = 0x1907,
    GL_RGBA = 0x1908,
    GL_LINE = 0x1B01,
    GL_FILL = 0x1B02,
    GL_RENDERER = 0x1F01,
    GL_VERSION = 0x1F02,
    GL_EXTENSIONS = 0x1F03,
    GL_NEAREST = 0x2600,
    GL_LINEAR = 0x2601,
    GL_NEAREST_MIPMAP_NEAREST = 0x2700,
    GL_LINEAR_MIPMAP_NEAREST = 0x2701,
    GL_NEAREST_MIPMAP_LINEAR = 0x2702,
    GL_LINEAR_MIPMAP_LINEAR = 0x2703,
    GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801,
    GL_TEXTURE_WRAP_S = 0x2802,
    GL_TEXTURE_WRAP_T = 0x2803,
    GL_REPEAT = 0x2901,
    GL_RGB8 = 0x8051,
    GL_RGBA8 = 0x8058,
    GL_UNSIGNED_SHORT_5_6_5 = 0x8363,
    GL_BGRA = 0x80E1,
    GL_CLAMP_TO_EDGE = 0x812F,
    GL_TEXTURE_BASE_LEVEL = 0x813C,
    GL_TEXTURE_MAX_LEVEL = 0x813D,
    GL_DEPTH_COMPONENT16 = 0x81A5,
    GL_TEXTURE_WRAP_R = 0x8072,
    GL_NUM_EXTENSIONS = 0x821D,
    GL_COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1,
    GL_COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2,
    GL_COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3,
    GL_TEXTURE0 = 0x84C0,
    GL_TEXTURE_LOD_BIAS = 0x8501,
    GL_TEXTURE_MAX_ANISOTROPY = 0x84FE,
    GL_TEXTURE_CUBE_MAP = 0x8513,
    GL_TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515,
    GL_DEPTH_STENCIL = 0x84F9,
    GL_UNSIGNED_INT_24_8 = 0x84FA,
    GL_RGBA32F = 0x8814,
    GL_DEPTH24_STENCIL8 = 0x88F0,
    GL_ARRAY_BUFFER = 0x8892,
    GL_ELEMENT_ARRAY_BUFFER = 0x8893,
    GL_STREAM_DRAW = 0x88E0,
    GL_FRAGMENT_SHADER = 0x8B30,
    GL_VERTEX_SHADER = 0x8B31,
    GL_COMPILE_STATUS = 0x8B81,
    GL_LINK_STATUS = 0x8B82,
    GL_INFO_LOG_LENGTH = 0x8B84,
    GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
    GL_COLOR_ATTACHMENT0 = 0x8CE0,
    GL_DEPTH_ATTACHMENT = 0x8D00,
    GL_DEPTH_STENCIL_ATTACHMENT = 0x821A,
    GL_FRAMEBUFFER = 0x8D40,
    GL_READ_FRAMEBUFFER = 0x8CA8,
    GL_DRAW_FRAMEBUFFER = 0x8CA9,
    GL_RGB565 = 0x8D62,
    GL_DEPTH_CLAMP = 0x864F,
    GL_COLOR_BUFFER_BIT = 0x4000,
    GL_CLIP_DISTANCE0 = 0x3000,
    GL_DEPTH_BUFFER_BIT = 0x0100,
    GL_STENCIL_BUFFER_BIT = 0x0400,
};
