"""Option bytes of the Korvex microcontrollers, from Python.

The same core as korvex-ob, in the process: every answer is the one
korvex-ob gives for the same input. Blocks and files are bytes in memory;
nothing here reads or writes a file.

    import korvex_ob
    block = korvex_ob.encode("KVX-B20", {"RDP": "0x55", "BOR_EN": "1"})
    hex_file = korvex_ob.write("KVX-B20", "hex", block=block)
    assert korvex_ob.read("KVX-B20", hex_file, "hex")["block"] == block

An input korvex-ob refuses (a wrong model, setting, block or policy) raises
KorvexError (a ValueError) with korvex-ob's message and its exit status (2);
an argument of the wrong type raises TypeError. Bytes cross to the core as
bytes (the buffer protocol: bytes, bytearray, a contiguous memoryview) and
come back as bytes, at korvex-ob's speed.
"""
from __future__ import annotations

import json
from typing import Any, Literal, Mapping, Sequence, TypedDict, Union, cast

from . import _core

__all__ = [
    "__version__", "KorvexError", "BytesLike", "Model", "FileBlock", "Preset", "PolicyReport", "Settings", "Format", "InputFormat",
    "models", "show", "check", "encode", "write", "read", "read_preset", "merge", "changes", "diff", "schema", "check_policy",
]

#: Field settings as korvex-ob's --set takes them: {"RDP": "0x55"}, or
#: ["RDP=0x55", ...]. A value is an option's text, its start ("1"), its
#: code, or an address.
Settings = Union[Mapping[str, str], Sequence[str]]
#: A file's format: raw bytes (.bin) or Intel HEX (.hex).
Format = Literal["bin", "hex"]
#: A file read may also be firmware as the linker writes it (ELF).
InputFormat = Literal["bin", "hex", "elf"]
#: A block or a file's bytes, as the buffer protocol gives them.
BytesLike = Union[bytes, bytearray, memoryview]

#: The version of the core, as `korvex-ob --version` says it.
__version__: str = _core.version


class KorvexError(ValueError):
    """An input korvex-ob refuses, with its message; `exit_code` is the
    status korvex-ob exits with for it (2: a usage or input error)."""

    def __init__(self, message: str, exit_code: int) -> None:
        super().__init__(message, exit_code)
        self.message = message
        self.exit_code = exit_code

    def __str__(self) -> str:
        return self.message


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


def _bytes(name: str, data: object) -> BytesLike:
    if isinstance(data, (bytes, bytearray, memoryview)):
        return data
    raise TypeError(f"{name} must be bytes-like (bytes, bytearray, memoryview), not {type(data).__name__}")


def _call(function: str, **arguments: Any) -> Any:
    """The core's answer. Bytes-like arguments cross beside the JSON, as
    {"$bytes": N}; so do the answer's bytes."""
    inputs: list[BytesLike] = []
    given: dict[str, Any] = {}
    for key, value in arguments.items():
        if value is None:
            continue
        if isinstance(value, (bytes, bytearray, memoryview)):
            given[key] = {"$bytes": len(inputs)}
            inputs.append(value)
        else:
            given[key] = value
    text, outputs = _core.call(function, json.dumps(given, allow_nan=False), inputs)
    answer = json.loads(text)
    if "error" in answer:
        raise KorvexError(answer["error"], answer["exit"])

    def placed(value: Any) -> Any:
        if isinstance(value, dict):
            if len(value) == 1 and "$bytes" in value:
                return outputs[value["$bytes"]]
            return {k: placed(v) for k, v in value.items()}
        return value

    return placed(answer["result"])


def _settings(settings: Settings) -> Any:
    if isinstance(settings, Mapping):
        return dict(settings)
    if isinstance(settings, (str, bytes)) or not isinstance(settings, Sequence):
        raise TypeError(f"settings must be a mapping of names to values or a list of \"NAME=VALUE\" texts, "
                        f"not {type(settings).__name__}")
    return list(settings)


def models() -> list[Model]:
    """Every model: name, layout family, the block's address and length."""
    return cast("list[Model]", _call("models"))


def show(model: str, block: BytesLike | None = None) -> dict[str, Any]:
    """The model's fields (names, groups, values, codes, options), from the
    block given or from the defaults: what `korvex-ob show --json` prints."""
    return cast("dict[str, Any]", _call("show", model=model, bytes=None if block is None else _bytes("block", block)))


def check(model: str, block: BytesLike) -> list[str]:
    """What `korvex-ob read` reports of the block; empty when it is sound."""
    return cast("list[str]", _call("check", model=model, bytes=_bytes("block", block))["findings"])


def encode(model: str, settings: Settings = (), block: BytesLike | None = None,
           accept_findings: bool = False) -> bytes:
    """The block with the settings over the defaults (or over `block`), the
    complements written anew, as `korvex-ob write` encodes it. A `block`
    with findings is refused unless `accept_findings`."""
    answer = _call("encode", model=model, settings=_settings(settings),
                   bytes=None if block is None else _bytes("block", block),
                   acceptFindings=accept_findings or None)
    return cast(bytes, answer["bytes"])


def write(model: str, format: Format, settings: Settings = (), block: BytesLike | None = None,
          accept_findings: bool = False) -> bytes:
    """The file `korvex-ob write` writes of what encode() makes: the raw
    block ("bin") or Intel HEX at the block's address ("hex")."""
    answer = _call("write", model=model, format=format, settings=_settings(settings),
                   bytes=None if block is None else _bytes("block", block),
                   acceptFindings=accept_findings or None)
    return cast(bytes, answer["data"])


def read(model: str, data: BytesLike, format: InputFormat) -> FileBlock:
    """The model's block in a file's bytes (a production HEX file's too, or
    ELF firmware's), with what `korvex-ob read` finds and notes of it."""
    answer = _call("read", model=model, data=_bytes("data", data), format=format)
    return {"block": answer["bytes"], "findings": answer["findings"], "notes": answer["notes"]}


def read_preset(model: str, text: str) -> Preset:
    """The block a preset describes (the JSON `korvex-ob show --json`
    prints, edited), read as korvex-ob reads one: its fields' values over
    its bytes; `disagreements` says where the two differed."""
    answer = _call("preset", model=model, text=text)
    return {"block": answer["bytes"], "findings": answer["findings"],
            "disagreements": answer["disagreements"]}


def merge(model: str, data: BytesLike, block: BytesLike) -> bytes:
    """The HEX file `data` with its option-byte block replaced by `block`,
    every other byte and record kept (`korvex-ob merge --replace`); `data`
    may also be ELF firmware that carries a block, and the result is HEX."""
    return cast(bytes, _call("merge", model=model, data=_bytes("data", data), bytes=_bytes("block", block))["data"])


def changes(model: str, block: BytesLike, base: BytesLike | None = None) -> dict[str, Any]:
    """What the block changes against `base` (or the defaults), and what can
    shut a person out: `korvex-ob changes --json`'s "changes" and
    "otherBytes"."""
    return cast("dict[str, Any]", _call("changes", model=model, bytes=_bytes("block", block),
                                                base=None if base is None else _bytes("base", base)))


def diff(model: str, a: BytesLike, b: BytesLike) -> dict[str, Any]:
    """The fields and other bytes that differ from block `a` to block `b`."""
    return cast("dict[str, Any]", _call("diff", model=model, a=_bytes("a", a), b=_bytes("b", b)))


def schema(model: str | None = None, policy: bool = False) -> dict[str, Any]:
    """The JSON Schema of the model's presets (of every model's without
    one), or with `policy` of its production policies."""
    return cast("dict[str, Any]", _call("schema", model=model, policy=policy or None))


def check_policy(model: str, block: BytesLike, policy: Mapping[str, Any] | str) -> PolicyReport:
    """The block held to a production policy (an object, or its JSON text),
    as `korvex-ob check --policy` holds a file: a line per rule."""
    return cast(PolicyReport, _call("checkPolicy", model=model, bytes=_bytes("block", block), policy=policy))
