# SPDX-License-Identifier: BSD-3-Clause
"""l3pack - lossless compression of MP3 files, over the l3pack C library.

The archives are those of the l3pack program. The interface follows
Python's own lzma module:

    data = l3pack.compress(mp3_bytes)          # bytes -> archive bytes
    mp3_bytes = l3pack.decompress(data)        # archive bytes -> bytes
    c = l3pack.Compressor(); out = c.compress(piece) + ... + c.flush()
    d = l3pack.Decompressor(); out = d.decompress(piece) + ... + d.flush()
    with l3pack.open("song.mp3.l3p", "wb") as f: f.write(mp3_bytes)
    with l3pack.open("song.mp3.l3p") as f: mp3_bytes = f.read()
    l3pack.archive_info(data)                  # original size, frames, saving
    data = l3pack.compress(mp3_bytes, level=9) # levels 1-9 as the program's -1 .. -9

Levels (level=, as the program's -1 .. -9 and xz's presets): 1-3 use the
fast model (model version 11), faster at some cost in size, 4-9 the strong
model (model version 10); None, the default, is level 6
(level_model_version(level) says what a level writes).

Failures raise l3pack.Error, through a subclass per cause (l3pack.TruncatedError,
l3pack.ChecksumMismatchError, ...); damage of an archive is also an
l3pack.DamagedArchiveError. The C calls release the GIL: threads with one
Compressor or Decompressor each run in parallel. An object must not be used
by two threads at once.

Only the standard library is used (ctypes). The shared library is looked
for in $L3PACK_LIBRARY, beside this module, in the library folder of the
prefix the module was installed into, then through ctypes.util.find_library.
"""

import builtins
import ctypes
import ctypes.util
import io
import os

__all__ = ["compress", "decompress", "archive_info", "level_model_version", "Compressor", "Decompressor",
           "L3PackFile", "open", "Error", "DamagedArchiveError", "ArchiveInfo", "LEVEL_MIN", "LEVEL_MAX",
           "LEVEL_DEFAULT"]

_SONAME = "libl3pack.so.1"


def _library_candidates():
    env = os.environ.get("L3PACK_LIBRARY")
    if env:
        yield env
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, _SONAME)
    try:
        from . import _install_paths  # written by cmake --install
        yield os.path.normpath(os.path.join(here, _install_paths.LIBDIR_FROM_MODULE, _SONAME))
    except ImportError:
        pass
    found = ctypes.util.find_library("l3pack")
    if found:
        yield found


def _load():
    tried = []
    for path in _library_candidates():
        if os.path.sep in path and not os.path.exists(path):
            tried.append(path)
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append("%s (%s)" % (path, e))
    raise ImportError("l3pack: the shared library libl3pack.so.1 was not found; tried: " + ", ".join(tried))


_lib = _load()


class _InBuffer(ctypes.Structure):
    _fields_ = [("src", ctypes.c_void_p), ("size", ctypes.c_size_t), ("pos", ctypes.c_size_t)]


class _OutBuffer(ctypes.Structure):
    _fields_ = [("dst", ctypes.c_void_p), ("size", ctypes.c_size_t), ("pos", ctypes.c_size_t)]


class _Info(ctypes.Structure):
    _fields_ = [("original_size", ctypes.c_uint64), ("archive_size", ctypes.c_uint64),
                ("frames", ctypes.c_uint64), ("raw_frames", ctypes.c_uint64),
                ("literal_bytes", ctypes.c_uint64), ("saving_percent", ctypes.c_double),
                ("format_version", ctypes.c_uint), ("model_version", ctypes.c_uint)]


def _declare(name, restype, *argtypes):
    f = getattr(_lib, name)
    f.restype = restype
    f.argtypes = argtypes
    return f


_c = ctypes
_error_name = _declare("l3pack_error_name", _c.c_char_p, _c.c_int)
_cctx_create = _declare("l3pack_cctx_create", _c.c_void_p)
_cctx_free = _declare("l3pack_cctx_free", None, _c.c_void_p)
_cctx_set_verify = _declare("l3pack_cctx_set_verify", _c.c_int, _c.c_void_p, _c.c_int)
_cctx_set_threads = _declare("l3pack_cctx_set_threads", _c.c_int, _c.c_void_p, _c.c_int)
_cctx_set_level = _declare("l3pack_cctx_set_level", _c.c_int, _c.c_void_p, _c.c_int)
_level_model_version = _declare("l3pack_level_model_version", _c.c_int, _c.c_int)
_compress_stream = _declare("l3pack_compress_stream", _c.c_int, _c.c_void_p, _c.POINTER(_OutBuffer),
                            _c.POINTER(_InBuffer), _c.c_int)
_compress_bound = _declare("l3pack_compress_bound", _c.c_size_t, _c.c_size_t)
_compress_level = _declare("l3pack_compress_level", _c.c_int, _c.c_void_p, _c.c_size_t, _c.c_void_p, _c.c_size_t,
                           _c.POINTER(_c.c_size_t), _c.c_int, _c.c_int)
_dctx_create = _declare("l3pack_dctx_create", _c.c_void_p)
_dctx_free = _declare("l3pack_dctx_free", None, _c.c_void_p)
_dctx_set_threads = _declare("l3pack_dctx_set_threads", _c.c_int, _c.c_void_p, _c.c_int)
_decompress_stream = _declare("l3pack_decompress_stream", _c.c_int, _c.c_void_p, _c.POINTER(_OutBuffer),
                              _c.POINTER(_InBuffer), _c.c_int)
_archive_info = _declare("l3pack_archive_info", _c.c_int, _c.c_void_p, _c.c_size_t, _c.POINTER(_Info))
_archive_images = _declare("l3pack_archive_images", _c.c_int, _c.c_void_p, _c.c_size_t, _c.POINTER(_c.c_uint64),
                           _c.POINTER(_c.c_uint64))
_version_string = _declare("l3pack_version_string", _c.c_char_p)
_header_message = _declare("l3pack_header_message", _c.c_int, _c.c_void_p, _c.c_size_t, _c.c_char_p, _c.c_size_t)
_HEADER_BYTES = 8

# The levels of include/l3pack.h (L3PACK_LEVEL_MIN, _MAX, _DEFAULT).
LEVEL_MIN, LEVEL_MAX, LEVEL_DEFAULT = 1, 9, 6

__version__ = _version_string().decode()

# ---- errors ----

_DONE, _NEED_INPUT, _NEED_OUTPUT = 0, 1, 2


class Error(Exception):
    """A failure of the l3pack library; `code` is the C result value."""

    code = None

    def __init__(self, message=None):
        super().__init__(message or _error_name(self.code).decode())


class DamagedArchiveError(Error):
    """The archive is damaged or of a version this build cannot decode."""


_ERRORS = {}


def _define(name, code, base=Error):
    cls = type(name, (base,), {"code": code, "__doc__": "l3pack result %d (%s)" % (code, _error_name(code).decode())})
    globals()[name] = cls
    __all__.append(name)
    _ERRORS[code] = cls


for _name, _code in [("ReadError", -1), ("WriteError", -2), ("NotAnArchiveError", -3),
                     ("VerifyFailedError", -14), ("OutOfMemoryError", -15), ("CompressorError", -16),
                     ("EncoderError", -17), ("DecoderError", -18), ("BadArgumentError", -32),
                     ("WrongStateError", -33), ("DstTooSmallError", -34)]:
    _define(_name, _code)
for _name, _code in [("UnsupportedVersionError", -4), ("TruncatedError", -5), ("BadChunkError", -6),
                     ("SkewError", -7), ("CorruptLiteralsError", -8), ("CorruptFramesError", -9),
                     ("DamagedStreamError", -10), ("SizeMismatchError", -11), ("ChecksumMismatchError", -12),
                     ("TrailingDataError", -13)]:
    _define(_name, _code, DamagedArchiveError)


def _version_message(head):
    """The library's one line on why it does not read an archive starting
    with `head` (e.g. the model version that wrote it), or None."""
    if len(head) < _HEADER_BYTES:
        return None
    line = ctypes.create_string_buffer(256)
    if _header_message(head, len(head), line, len(line)) != _ERRORS[-4].code:
        return None
    return line.value.decode(errors="replace")


def _raise(code, head=b""):
    cls = _ERRORS.get(code)
    if cls is None:
        raise Error("l3pack result %d (%s)" % (code, _error_name(code).decode()))
    raise cls(_version_message(head) if code == UnsupportedVersionError.code else None)


# ---- one-shot calls ----

def _address(data):
    """A pointer to the bytes of `data` (kept alive by the caller) and its length."""
    if not isinstance(data, bytes):
        view = memoryview(data).cast("B")
        if not view.readonly:
            arr = (ctypes.c_char * len(view)).from_buffer(view)
            return ctypes.cast(arr, ctypes.c_void_p), len(view), arr
        data = bytes(view)
    buf = ctypes.c_char_p(data)
    return ctypes.cast(buf, ctypes.c_void_p), len(data), buf


def _level_value(level):
    """The C library's value of a level= argument: 0 for None (the default)."""
    if level is None:
        return 0
    if isinstance(level, bool) or not isinstance(level, int) or not LEVEL_MIN <= level <= LEVEL_MAX:
        raise ValueError("level must be %d to %d (or None for the default)" % (LEVEL_MIN, LEVEL_MAX))
    return level


def level_model_version(level=None):
    """The model version archives of `level` (1 to 9; None: the default)
    are written with by this l3pack: 10, the strong model, for levels 4-9;
    11, the fast model, for levels 1-3."""
    return _level_model_version(_level_value(level))


def compress(data, verify=True, level=None):
    """The l3pack archive of `data` (bytes-like): the same bytes the program
    writes (at `level`, 1 to 9, as its -1 .. -9; None: the default)."""
    level = _level_value(level)
    data = bytes(data)
    capacity = _compress_bound(len(data))
    out = ctypes.create_string_buffer(capacity)
    written = ctypes.c_size_t(0)
    r = _compress_level(out, capacity, data, len(data), ctypes.byref(written), 1 if verify else 0, level)
    if r != _DONE:
        _raise(r)
    return ctypes.string_at(out, written.value)


class ArchiveInfo:
    """What an archive's header and trailer say, and its cover art: images,
    the JPEG images held recompressed, and image_bytes_saved, what that
    saved (l3pack_archive_images)."""

    __slots__ = ("original_size", "archive_size", "frames", "raw_frames", "literal_bytes", "saving_percent",
                 "format_version", "model_version", "images", "image_bytes_saved")

    def __init__(self, info, images=0, image_bytes_saved=0):
        for name in self.__slots__[:-2]:
            setattr(self, name, getattr(info, name))
        self.images = images
        self.image_bytes_saved = image_bytes_saved

    def __repr__(self):
        return "ArchiveInfo(%s)" % ", ".join("%s=%r" % (n, getattr(self, n)) for n in self.__slots__)


def archive_info(data):
    """The facts of a whole archive held in `data` (bytes-like); of
    concatenated archives, their sums (as decompress reads them)."""
    data = bytes(data)
    info = _Info()
    r = _archive_info(data, len(data), ctypes.byref(info))
    if r != _DONE:
        _raise(r, data[:_HEADER_BYTES])
    images, saved = _c.c_uint64(), _c.c_uint64()
    r = _archive_images(data, len(data), ctypes.byref(images), ctypes.byref(saved))
    if r != _DONE:
        _raise(r, data[:_HEADER_BYTES])
    return ArchiveInfo(info, images.value, saved.value)


def decompress(data):
    """The original bytes of the l3pack archive `data` (bytes-like);
    archives one after another give their originals one after another, as
    lzma.decompress does with concatenated streams. Streams, so that a
    damaged size in the trailer cannot ask for memory."""
    d = Decompressor()
    return d.decompress(data) + d.flush()


# ---- streaming ----

_OUT_CHUNK = 1 << 18


class _Stream:
    """One streaming run of either direction over a C context."""

    def __init__(self, create, free, call):
        self._ctx = None
        self._free = free
        self._call = call
        self._ctx = create()
        if not self._ctx:
            raise OutOfMemoryError()
        self._space = ctypes.create_string_buffer(_OUT_CHUNK)
        self._head = b""  # the first input bytes, for the message of a version refusal
        self.eof = False

    def _run(self, data, end):
        if self._ctx is None:
            raise ValueError("the stream is closed")
        if self.eof:
            if data:
                raise EOFError("the stream has already ended")
            return b""
        if data and len(self._head) < _HEADER_BYTES:
            self._head += bytes(memoryview(data).cast("B")[:_HEADER_BYTES - len(self._head)])
        ptr, size, keep = _address(data) if data else (None, 0, None)
        inb = _InBuffer(ptr, size, 0)
        outb = _OutBuffer(ctypes.cast(self._space, ctypes.c_void_p), _OUT_CHUNK, 0)
        pieces = []
        while True:
            outb.pos = 0
            r = self._call(self._ctx, ctypes.byref(outb), ctypes.byref(inb), 1 if end else 0)
            if outb.pos:
                pieces.append(ctypes.string_at(self._space, outb.pos))
            if r < 0:
                self.close()
                _raise(r, self._head)
            if r == _DONE:
                self.eof = True
                break
            if r == _NEED_INPUT:
                break
        del keep
        return b"".join(pieces)

    def close(self):
        if self._ctx is not None:
            self._free(self._ctx)
            self._ctx = None

    def __del__(self):
        self.close()


class Compressor:
    """Compresses piece by piece: compress() returns the archive bytes ready
    so far, flush() ends the input and returns the rest. threads >= 2 codes
    sections of a long input at once (archive format 2, as l3pack -T).
    level: 1 to 9, as the program's -1 .. -9 (None: the default)."""

    def __init__(self, verify=True, threads=1, level=None):
        level = _level_value(level)
        self._s = _Stream(_cctx_create, _cctx_free, _compress_stream)
        _cctx_set_verify(self._s._ctx, 1 if verify else 0)
        if _cctx_set_threads(self._s._ctx, threads) != 0:
            raise ValueError("threads must be 1 to 256")
        _cctx_set_level(self._s._ctx, level)

    def compress(self, data):
        return self._s._run(data, False)

    def flush(self):
        out = self._s._run(b"", True)
        self._s.close()
        return out


class Decompressor:
    """Decompresses piece by piece: decompress() returns the original bytes
    ready so far, flush() ends the archive, checks it and returns the rest.
    Damage raises a DamagedArchiveError; bytes returned before are then
    not to be trusted. threads: sections of a format 2 archive decoded at
    once (the output is the same with any count)."""

    def __init__(self, threads=1):
        self._s = _Stream(_dctx_create, _dctx_free, _decompress_stream)
        if _dctx_set_threads(self._s._ctx, threads) != 0:
            raise ValueError("threads must be 1 to 256")

    @property
    def eof(self):
        return self._s.eof

    def decompress(self, data):
        return self._s._run(data, False)

    def flush(self):
        out = self._s._run(b"", True)
        self._s.close()
        return out


# ---- files ----

_READ_CHUNK = 1 << 16


class L3PackFile(io.BufferedIOBase):
    """A file object reading or writing an l3pack archive, like lzma.LZMAFile:
    mode "r"/"rb" decompresses, "w"/"wb" or "x"/"xb" compresses (at `level`,
    1 to 9, as the program's -1 .. -9; None: the default)."""

    def __init__(self, filename, mode="rb", verify=True, level=None):
        mode = mode.replace("b", "")
        if mode not in ("r", "w", "x"):
            raise ValueError("mode must be 'r', 'w' or 'x' (with or without 'b')")
        _level_value(level)  # (refused before the file is opened)
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, mode + "b")
            self._own = True
        else:
            self._fp = filename
            self._own = False
        self._mode = mode
        self._pos = 0
        if mode == "r":
            self._coder = Decompressor()
            self._buffer = b""
            self._at_end = False
        else:
            self._coder = Compressor(verify, level=level)

    def readable(self):
        return self._mode == "r" and not self.closed

    def writable(self):
        return self._mode != "r" and not self.closed

    def _fill(self):
        while not self._buffer and not self._at_end:
            raw = self._fp.read(_READ_CHUNK)
            if raw:
                self._buffer = self._coder.decompress(raw)
            else:
                self._buffer = self._coder.flush()
                self._at_end = True

    def read(self, size=-1):
        if not self.readable():
            raise io.UnsupportedOperation("not open for reading")
        pieces = []
        want = size if size is not None and size >= 0 else None
        while want is None or want > 0:
            self._fill()
            if not self._buffer:
                break
            take = self._buffer if want is None else self._buffer[:want]
            self._buffer = self._buffer[len(take):]
            pieces.append(take)
            if want is not None:
                want -= len(take)
        out = b"".join(pieces)
        self._pos += len(out)
        return out

    def read1(self, size=-1):
        return self.read(size)

    def write(self, data):
        if not self.writable():
            raise io.UnsupportedOperation("not open for writing")
        data = bytes(data)
        self._fp.write(self._coder.compress(data))
        self._pos += len(data)
        return len(data)

    def tell(self):
        return self._pos

    def close(self):
        if self.closed:
            return
        try:
            if self._mode != "r":
                self._fp.write(self._coder.flush())
        finally:
            try:
                if self._own:
                    self._fp.close()
            finally:
                super().close()


def open(filename, mode="rb", verify=True, level=None):
    """An L3PackFile over a path or a binary file object; `level` as for compress()."""
    return L3PackFile(filename, mode, verify, level)
