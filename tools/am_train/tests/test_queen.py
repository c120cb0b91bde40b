"""Reading Flight of the Amazon Queen's resource table and dialogue files,
on data the test writes."""

import struct

import pytest

from am_train.sources.games import am_queen


def table(entries, compression=1):
    """A resource file: header, table, then the entries' bodies."""
    head = b"QTBL" + b"CEM10\0" + b"\0\0" + bytes([compression]) + struct.pack(">H", len(entries))
    offset = len(head) + am_queen.ENTRY_SIZE * len(entries)
    rows, bodies = b"", b""
    for name, body in entries:
        rows += name.encode().ljust(12, b"\0") + struct.pack(">BII", 1, offset + len(bodies), len(body))
        bodies += body
    return head + rows + bodies


def pstring(text, align):
    """A length-prefixed string padded to `align` as the game stores it."""
    raw = bytes([len(text)]) + text.encode()
    return raw + b"\0" * (-len(raw) % align)


def dog(talk_key, joe, person, again):
    """A dialogue file without dialogue tree (level count 0): the hero's and
    the person's (id, text) lines, then the two lines for a second talk."""
    joe_list = b"".join(b"\0\0" + struct.pack(">h", i) + pstring(t, 4) for i, t in joe)
    person_list = b"".join(b"\0\0" + struct.pack(">h", i) + pstring(t, 4) for i, t in person)
    person1 = 32 + len(joe_list)
    person2 = person1 + len(person_list)
    head = struct.pack(">5h", 0, 1, talk_key, len(joe), len(person)) + b"\0" * 12
    head += struct.pack(">3H", person1, 0, person2) + b"\0" * 4
    tail = pstring(again[0], 2) + bytes([len(again[1])]) + again[1].encode()
    return b"\0" * am_queen.FILE_HEADER + head + joe_list + person_list + tail


DOG = dog(5,
          [(0, "Hi there.*02"),
           (0x1E, "(sigh)Well...*FLthen*GD <gulp> go*XY00(237,112)ok?*14")],
          [(6, "*FRNo!*00Never.")],
          ("0", "Back again."))


def test_table_round_trip(tmp_path):
    path = tmp_path / "queen.1c"
    path.write_bytes(table([("QUEEN2.JAS", b"one\r\ntwo\r\n"), ("05001EJ1.SB", b"\xff\xe3\x20\xc4")]))
    res = am_queen.Resources(str(path))
    assert (res.version, res.compression) == ("CEM10", 1)
    assert sorted(res.entries) == ["05001EJ1.SB", "QUEEN2.JAS"]
    assert res.read("queen2.jas") == b"one\r\ntwo\r\n"
    assert res.read("05001EJ1.SB") == b"\xff\xe3\x20\xc4"
    with pytest.raises(ValueError):
        res.read("MISSING.SB")


def test_pieces_cut_as_the_game_cuts():
    cases = [
        ("Neat*02", [(1, "Neat")]),
        ("*FLHey!*01Bye", [(1, ""), (2, "Hey!"), (3, "Bye")]),
        # *GD/*GM make the hero grab: no piece, but they take a number.
        ("Take*GD it*03", [(2, " it")]),
        # *XY carries 11 characters of coordinates.
        ("Go*XY00(237,112)now", [(1, "Go"), (2, "now")]),
        ("End*", [(1, "End")]),
    ]
    for sentence, expected in cases:
        assert am_queen.pieces(sentence) == expected, sentence


def test_dialogue_pieces_names_and_texts():
    texts = am_queen.piece_texts(am_queen.dog_lines("TAM2.DOG", DOG))
    hero, tam = am_queen.HERO, "queen:tam"
    assert texts == {
        "05SSSSJ1.SB": (hero, "Hi there."),
        "05001EJ1.SB": (hero, "Well..."),
        # "then" ends at *GD, which plays nothing.
        "05001EJ3.SB": (hero, "go"),
        "05001EJ4.SB": (hero, "ok?"),
        "050006P1.SB": (tam, None),
        "050006P2.SB": (tam, "No!"),
        "050006P3.SB": (tam, "Never."),
        # "0" stands for no line.
        "05XXXXJ1.SB": (hero, "Back again."),
    }


def cutscene(steps, sentences, talk):
    """A cutscene: steps of (object, animation frames or None), the entry
    string and one sentence per step, then the dialogue it leads into."""
    data = b""
    for obj, frames in steps:
        anim = 1 if frames is not None else 0
        data += struct.pack(">17h", obj, 0, 0, 0, anim, anim, *[0] * 11) + struct.pack(">h", 0)
        for _ in frames or []:
            data += struct.pack(">10h", 1, *[0] * 9)
        data += struct.pack(">h", -2) if frames is not None else b""
    data += b"\0\0"
    state = 12 + len(data)
    text = b"".join(pstring(t, 2) for t in sentences)
    banks = struct.pack(">H", 0) + pstring(talk[0], 2) + struct.pack(">h", talk[1])
    head = struct.pack(">3h3H", 0, len(steps), 0, state, state, state + len(text))
    return b"\0" * am_queen.FILE_HEADER + head + data + text + banks


def test_cutscene_steps_name_lines():
    # Object 5 is a person (image -3), object 4 an animated prop.
    objects = [(0, 0)] * 4 + [(2, 7), (1, -3)]
    data = cutscene([(0, None), (4, [1, 2]), (-2, None), (5, None)],
                    ["*FL", "Hi*01there", "*", "A caption", "Bye"], ("TAM2.DOG", 5))
    lines, talk = am_queen.cut_lines("c9a.CUT", data, objects)
    assert lines == [am_queen.Line("C9A__01", am_queen.HERO, "Hi*01there"),
                     am_queen.Line("C9A__03", am_queen.NARRATOR, "A caption"),
                     am_queen.Line("C9A__04", 5, "Bye")]
    assert talk == ("TAM2.DOG", 5)
    # A walk that does not end at the step data's end names no speaker.
    at = am_queen.FILE_HEADER + 6
    state = struct.unpack_from(">H", data, at)[0]
    broken = data[:at] + struct.pack(">H", state + 10) + data[at + 2:]
    lines, _ = am_queen.cut_lines("c9a.CUT", broken, objects)
    assert [x.speaker for x in lines] == [None, None, None]


def test_damaged_data_refused(tmp_path):
    for n in range(len(DOG)):
        with pytest.raises(ValueError):
            am_queen.dog_lines("TAM2.DOG", DOG[:n])
    data = table([("A.DOG", DOG), ("05SSSSJ1.SB", b"x" * 40)])
    path = tmp_path / "queen.1c"
    for n in (0, 10, 20, len(data) - 1):
        path.write_bytes(data[:n])
        with pytest.raises(ValueError):
            am_queen.Resources(str(path))
    path.write_bytes(data.replace(b"QTBL", b"QTBX"))
    with pytest.raises(ValueError):
        am_queen.Resources(str(path))


def test_mp3_frame_count():
    # MPEG-2.5 layer III, 16 kbit/s, 11025 Hz: 104-byte frames (105 padded)
    # of 576 samples; counting stops at the first non-frame byte.
    frame = b"\xff\xe3\x20\xc4" + b"\0" * 100
    padded = b"\xff\xe3\x22\xc4" + b"\0" * 101
    assert am_queen.mp3_samples(frame + padded + frame + b"junk" * 30) == 3 * 576
    assert am_queen.mp3_samples(b"") == 0
