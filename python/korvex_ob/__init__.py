"""Option bytes of the Korvex microcontrollers, from Python.

The same core as korvex-ob, in the process: every answer is the one
korvex-ob gives for the same input. Blocks and files are bytes in memory;
nothing here reads or writes a file.

    import korvex_ob
    block = korvex_ob.encode("KVX-B20", {"RDP": "0x55", "BOR_EN": "1"})
    hex_file = korvex_ob.write("KVX-B20", "hex", block=block)
    assert korvex_ob.read("KVX-B20", hex_file, "hex")["block"] == block

An input korvex-ob refuses (a wrong model, setting, block or policy) raises
KorvexError with korvex-ob's message and its exit status (2).
"""
from __future__ import annotations

import json
from typing import Any, Literal, Mapping, Sequence, TypedDict, Union, cast

from . import _core

__all__ = [
    "KorvexError", "Model", "FileBlock", "Preset", "PolicyReport", "Settings", "Format",
    "models", "show", "check", "encode", "write", "read", "read_preset", "merge", "changes", "diff", "schema", "check_policy",
]

#: Field settings as korvex-ob's --set takes them: {"RDP": "0x55"}, or
#: ["RDP=0x55", ...]. A value is an option's text, its start ("1"), its
#: code, or an address.
Settings = Union[Mapping[str, str], Sequence[str]]
#: A file's format: raw bytes (.bin) or Intel HEX (.hex).
Format = Literal["bin", "hex"]


class KorvexError(Exception):
    """An input korvex-ob refuses, with its message; `exit_code` is the
    status korvex-ob exits with for it (2: a usage or input error)."""

    def __init__(self, message: str, exit_code: int) -> None:
        super().__init__(message)
        self.message = message
        self.exit_code = exit_code


class Model(TypedDict):
    name: str
    family: str
    base: str
    length: int


class FileBlock(TypedDict):
    block: bytes
    findings: list[str]
    notes: list[str]


class Preset(TypedDict):
    block: bytes
    findings: list[str]
    disagreements: list[str]


class PolicyReport(TypedDict):
    meets: bool
    failed: int
    lines: list[str]


def _call(function: str, **arguments: Any) -> Any:
    given = {key: value for key, value in arguments.items() if value is not None}
    answer = json.loads(_core.call(function, json.dumps(given)))
    if "error" in answer:
        raise KorvexError(answer["error"], answer["exit"])
    return answer["result"]


def _list(data: bytes | bytearray | memoryview | None) -> list[int] | None:
    return None if data is None else list(bytes(data))


def _settings(settings: Settings) -> Any:
    return dict(settings) if isinstance(settings, Mapping) else list(settings)


def models() -> list[Model]:
    """Every model: name, layout family, the block's address and length."""
    return cast("list[Model]", _call("models"))


def show(model: str, block: bytes | None = None) -> dict[str, Any]:
    """The model's fields (names, groups, values, codes, options), from the
    block given or from the defaults: what `korvex-ob show --json` prints."""
    return cast("dict[str, Any]", _call("show", model=model, bytes=_list(block)))


def check(model: str, block: bytes) -> list[str]:
    """What `korvex-ob read` reports of the block; empty when it is sound."""
    return cast("list[str]", _call("check", model=model, bytes=_list(block))["findings"])


def encode(model: str, settings: Settings = (), block: bytes | None = None,
           accept_findings: bool = False) -> bytes:
    """The block with the settings over the defaults (or over `block`), the
    complements written anew, as `korvex-ob write` encodes it. A `block`
    with findings is refused unless `accept_findings`."""
    answer = _call("encode", model=model, settings=_settings(settings), bytes=_list(block),
                   acceptFindings=accept_findings or None)
    return bytes(answer["bytes"])


def write(model: str, format: Format, settings: Settings = (), block: bytes | None = None,
          accept_findings: bool = False) -> bytes:
    """The file `korvex-ob write` writes of what encode() makes: the raw
    block ("bin") or Intel HEX at the block's address ("hex")."""
    answer = _call("write", model=model, format=format, settings=_settings(settings), bytes=_list(block),
                   acceptFindings=accept_findings or None)
    return bytes(answer["data"])


def read(model: str, data: bytes, format: Format) -> FileBlock:
    """The model's block in a file's bytes (a production HEX file's too),
    with what `korvex-ob read` finds and notes of it."""
    answer = _call("read", model=model, data=_list(data), format=format)
    return {"block": bytes(answer["bytes"]), "findings": answer["findings"], "notes": answer["notes"]}


def read_preset(model: str, text: str) -> Preset:
    """The block a preset describes (the JSON `korvex-ob show --json`
    prints, edited), read as korvex-ob reads one: its fields' values over
    its bytes; `disagreements` says where the two differed."""
    answer = _call("preset", model=model, text=text)
    return {"block": bytes(answer["bytes"]), "findings": answer["findings"],
            "disagreements": answer["disagreements"]}


def merge(model: str, data: bytes, block: bytes) -> bytes:
    """The HEX file `data` with its option-byte block replaced by `block`,
    every other byte and record kept (`korvex-ob merge --replace`)."""
    return bytes(_call("merge", model=model, data=_list(data), bytes=_list(block))["data"])


def changes(model: str, block: bytes, base: bytes | None = None) -> dict[str, Any]:
    """What the block changes against `base` (or the defaults), and what can
    shut a person out: `korvex-ob changes --json`'s "changes" and
    "otherBytes"."""
    return cast("dict[str, Any]", _call("changes", model=model, bytes=_list(block), base=_list(base)))


def diff(model: str, a: bytes, b: bytes) -> dict[str, Any]:
    """The fields and other bytes that differ from block `a` to block `b`."""
    return cast("dict[str, Any]", _call("diff", model=model, a=_list(a), b=_list(b)))


def schema(model: str | None = None, policy: bool = False) -> dict[str, Any]:
    """The JSON Schema of the model's presets (of every model's without
    one), or with `policy` of its production policies."""
    return cast("dict[str, Any]", _call("schema", model=model, policy=policy or None))


def check_policy(model: str, block: bytes, policy: Mapping[str, Any] | str) -> PolicyReport:
    """The block held to a production policy (an object, or its JSON text),
    as `korvex-ob check --policy` holds a file: a line per rule."""
    return cast(PolicyReport, _call("checkPolicy", model=model, bytes=_list(block), policy=policy))
