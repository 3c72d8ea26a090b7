from typing import Union

version: str

def call(function: str, arguments: str, inputs: list[Union[bytes, bytearray, memoryview]]) -> tuple[str, list[bytes]]: ...
