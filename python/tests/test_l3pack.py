# SPDX-License-Identifier: BSD-3-Clause
"""test_l3pack.py - the l3pack Python module: one-shot and streaming round
trips of real MP3s with the program's archive bytes, file objects, errors
per cause, and one context per thread on several threads."""

import io
import os
import threading

import pytest

import l3pack

GOLDEN = os.environ.get("L3PACK_GOLDEN_DIR",
                        os.path.join(os.path.dirname(__file__), "..", "..", "tests", "golden"))
# Archives of the model version the default level writes, and of the one
# level 1 writes (the fast model's once it is released).
CURRENT = "model%d" % l3pack.level_model_version()
FAST = "model%d" % l3pack.level_model_version(1)
MP3S = ["cbr128_joint.mp3", "mpeg2_mono_32k.mp3", "tags_and_junk.mp3", "vbr_v2_short_blocks.mp3"]


def golden(name, top=False):
    """An input by name, or its archive (NAME.l3p) of the current model
    version; with top, a path below tests/golden."""
    folder = os.path.join(GOLDEN, CURRENT) if name.endswith(".l3p") and not top else GOLDEN
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


@pytest.mark.parametrize("name", MP3S + ["text.txt"])
def test_one_shot_writes_the_programs_archive_and_reads_it_back(name):
    data, archive = golden(name), golden(name + ".l3p")
    assert l3pack.compress(data) == archive
    assert l3pack.compress(data, verify=False) == archive
    assert l3pack.decompress(archive) == data
    info = l3pack.archive_info(archive)
    assert info.original_size == len(data) and info.archive_size == len(archive)


@pytest.mark.parametrize("piece", [1, 7, 4093])
def test_streaming_objects_in_odd_pieces(piece):
    data, archive = golden("vbr_v2_short_blocks.mp3"), golden("vbr_v2_short_blocks.mp3.l3p")
    c = l3pack.Compressor()
    out = [c.compress(data[i:i + piece]) for i in range(0, len(data), piece)]
    out.append(c.flush())
    assert b"".join(out) == archive
    d = l3pack.Decompressor()
    back = [d.decompress(bytearray(archive[i:i + piece])) for i in range(0, len(archive), piece)]
    back.append(d.flush())
    assert d.eof
    assert b"".join(back) == data


def test_threads_code_sections_of_a_long_input():
    mp3 = golden("vbr_v2_short_blocks.mp3")
    data = mp3 * ((3 << 20) // len(mp3) + 8)  # two sections of the default size
    c = l3pack.Compressor(verify=False, threads=2)
    archive = c.compress(data) + c.flush()
    assert l3pack.archive_info(archive).format_version == 2
    for threads in (1, 3):
        d = l3pack.Decompressor(threads=threads)
        assert d.decompress(archive) + d.flush() == data
    with pytest.raises(ValueError):
        l3pack.Compressor(threads=0)


def test_concatenated_archives_decode_one_after_another(tmp_path):
    # As `cat a.l3p b.l3p`: each archive whole and checked, in order, by
    # every way of decoding; anything else after an archive is trailing data.
    a, b = golden("cbr128_joint.mp3"), golden("tags_and_junk.mp3")
    joined = golden("cbr128_joint.mp3.l3p") + golden("tags_and_junk.mp3.l3p")
    assert l3pack.decompress(joined) == a + b
    d = l3pack.Decompressor()
    back = [d.decompress(joined[i:i + 1000]) for i in range(0, len(joined), 1000)]
    assert b"".join(back) + d.flush() == a + b
    path = tmp_path / "ab.l3p"
    path.write_bytes(joined)
    with l3pack.open(path) as f:
        assert f.read() == a + b
    info = l3pack.archive_info(joined)
    assert info.original_size == len(a) + len(b) and info.archive_size == len(joined)
    with pytest.raises(l3pack.TrailingDataError):
        l3pack.decompress(joined + b"junk")
    with pytest.raises(l3pack.TruncatedError):
        l3pack.decompress(joined + joined[:5])


def test_file_objects_like_lzma(tmp_path):
    data = golden("tags_and_junk.mp3")
    path = tmp_path / "a.mp3.l3p"
    with l3pack.open(path, "wb") as f:
        for i in range(0, len(data), 5000):
            f.write(data[i:i + 5000])
    assert path.read_bytes() == golden("tags_and_junk.mp3.l3p")
    with l3pack.open(path) as f:
        head = f.read(10)
        rest = f.read()
    assert head + rest == data
    with open(path, "rb") as raw, l3pack.open(raw, "rb") as f:
        assert f.read() == data
    buf = io.BytesIO()
    with l3pack.open(buf, "w") as f:
        f.write(data)
    assert l3pack.decompress(buf.getvalue()) == data
    with pytest.raises(ValueError):
        l3pack.open(path, "a")


def test_errors_are_subclasses_per_cause():
    archive = golden("cbr128_joint.mp3.l3p")
    # The trailer's frame count (after the original size) one off, and the
    # first chunk (frames) repeated: the output would come out right.
    counts = bytearray(archive)
    counts[-40] ^= 1
    first = 8 + 5 + int.from_bytes(archive[9:13], "little")
    cases = [
        (archive[:-60], l3pack.TruncatedError),
        (archive + b"\0", l3pack.TrailingDataError),
        (archive[:-1] + bytes([archive[-1] ^ 1]), l3pack.ChecksumMismatchError),
        (b"not an archive at all, but long enough for the trailer......", l3pack.NotAnArchiveError),
        (bytes(counts), l3pack.SizeMismatchError),
        (archive[:first] + archive[8:first] + archive[first:], l3pack.CorruptFramesError),
    ]
    for data, cls in cases:
        d = l3pack.Decompressor()
        with pytest.raises(cls):
            d.decompress(data)
            d.flush()
        assert issubclass(cls, l3pack.Error)
    assert issubclass(l3pack.ChecksumMismatchError, l3pack.DamagedArchiveError)
    assert not issubclass(l3pack.NotAnArchiveError, l3pack.DamagedArchiveError)
    with pytest.raises(l3pack.TruncatedError):
        l3pack.decompress(archive[:-1])
    c = l3pack.Compressor()
    c.compress(b"abc")
    c.flush()
    with pytest.raises(ValueError):
        c.compress(b"more")
    with pytest.raises(l3pack.DamagedArchiveError) as e:
        l3pack.open(io.BytesIO(archive[:-60])).read()
    assert "truncated" in str(e.value)


def test_a_refused_version_says_which_wrote_the_archive():
    archive = golden("cbr128_joint.mp3.l3p")
    later = archive[:5] + bytes([255]) + archive[6:]  # byte 5: the model version, newer than any this build reads
    expected = "model version 255 of a newer l3pack"

    def in_pieces(data):  # the header split over pieces shorter than it
        d = l3pack.Decompressor()
        return d.decompress(data[:3]) + d.decompress(data[3:6]) + d.decompress(data[6:]) + d.flush()

    for call in (l3pack.decompress, l3pack.archive_info, in_pieces):
        with pytest.raises(l3pack.UnsupportedVersionError) as e:
            call(later)
        assert expected in str(e.value)


def test_one_context_per_thread_on_several_threads():
    results = {}

    def work(t):
        name = MP3S[t % len(MP3S)]
        data = golden(name)
        c = l3pack.Compressor()
        archive = c.compress(data) + c.flush()
        d = l3pack.Decompressor()
        back = d.decompress(archive) + d.flush()
        results[t] = archive == golden(name + ".l3p") and back == data

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert results == {t: True for t in range(4)}


@pytest.mark.parametrize("level", [None, 1, 3, 4, 6, 9])
def test_levels_write_their_model_one_shot_streaming_and_to_files(level, tmp_path):
    data, archive = golden("cbr128_joint.mp3"), golden("cbr128_joint.mp3.l3p")
    model = l3pack.level_model_version(level)
    # Levels 4-9 and the default: the strong model; 1-3 the fast one once
    # it is released (model version 11), until then the strong one too.
    assert model == 10 if level is None or level >= 4 else model in (10, 11)
    c = l3pack.Compressor(level=level)
    with l3pack.open(tmp_path / "a.l3p", "wb", level=level) as f:
        f.write(data)
    for out in (l3pack.compress(data, level=level), c.compress(data) + c.flush(),
                (tmp_path / "a.l3p").read_bytes()):
        assert out[5] == model == l3pack.archive_info(out).model_version
        assert l3pack.decompress(out) == data
        if model == 10:
            assert out == archive
        else:  # the fast model's golden archive (written by the program's -1)
            assert out == golden(FAST + "/cbr128_joint.mp3.l3p", top=True)


@pytest.mark.parametrize("level", [0, 10, -1, "9", 2.0, True])
def test_levels_out_of_range_are_refused_before_anything_runs(level, tmp_path):
    data = golden("cbr128_joint.mp3")
    with pytest.raises(ValueError):
        l3pack.compress(data, level=level)
    with pytest.raises(ValueError):
        l3pack.Compressor(level=level)
    with pytest.raises(ValueError):
        l3pack.open(tmp_path / "never.l3p", "wb", level=level)
    assert not (tmp_path / "never.l3p").exists()
    with pytest.raises(ValueError):
        l3pack.level_model_version(level)


def test_archive_info_counts_the_cover_art():
    # The golden file with a cover: one image, in one archive and in an archive
    # of parts, saving what the C library says it saves; none elsewhere.
    one, parts = golden("cover_art.mp3.l3p"), golden("parts/cover_art.mp3.l3p")
    info, of_parts = l3pack.archive_info(one), l3pack.archive_info(parts)
    assert info.format_version == 3 and info.images == 1
    assert 0 < info.image_bytes_saved < len(golden("cover_art.mp3")) - len(golden("mpeg2_mono_32k.mp3"))
    assert (of_parts.images, of_parts.image_bytes_saved) == (1, info.image_bytes_saved)
    assert l3pack.archive_info(one + parts).images == 2
    plain = l3pack.archive_info(golden("cbr128_joint.mp3.l3p"))
    assert (plain.images, plain.image_bytes_saved) == (0, 0)
    assert l3pack.decompress(one) == golden("cover_art.mp3")

