// Types of korvex-ob's functions; see README.md.

/** An input korvex-ob refuses; `exitCode` is the status korvex-ob exits with for it (2). */
export class KorvexError extends Error {
  readonly exitCode: number;
}

/** Raw bytes (.bin) or Intel HEX (.hex). */
export type Format = 'bin' | 'hex';
/** A file read may also be firmware as the linker writes it (ELF). */
export type InputFormat = Format | 'elf';
/** As korvex-ob's --set takes them: { RDP: '0x55' }, a Map, [name, value] pairs, or ['RDP=0x55']. */
export type Settings =
  | Readonly<Record<string, string>>
  | ReadonlyMap<string, string>
  | Iterable<readonly [string, string]>
  | readonly string[];
/** A block or a file's bytes: a Uint8Array (a Buffer), an ArrayBuffer, a DataView or other view, or numbers 0-255. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView | readonly number[];

export interface Model { name: string; family: string; base: string; length: number }
export interface Field {
  name: string; group: string; value: string; code: number; options: string[]; description: string;
}
export interface Shown { model: string; family: string; base: string; length: number; bytes: string; fields: Field[] }
export interface FileBlock { block: Uint8Array; findings: string[]; notes: string[] }
export interface Preset { block: Uint8Array; findings: string[]; disagreements: string[] }
export interface FieldChange { name: string; from: string; to: string; consequence?: string }
export interface ByteChange { byte: number; from: string; to: string; consequence?: string }
export interface Changes { changes: FieldChange[]; otherBytes: ByteChange[] }
export interface PolicyReport { meets: boolean; failed: number; lines: string[] }
export interface Policy { model?: string; valid?: boolean; fields?: Record<string, string | string[]> }
export interface EncodeOptions { block?: Bytes; acceptFindings?: boolean }

export function models(): Model[];
export function show(model: string, block?: Bytes): Shown;
export function check(model: string, block: Bytes): string[];
export function encode(model: string, settings?: Settings, options?: EncodeOptions): Uint8Array;
export function write(model: string, format: Format, settings?: Settings, options?: EncodeOptions): Uint8Array;
export function read(model: string, data: Bytes, format: InputFormat): FileBlock;
export function readPreset(model: string, text: string): Preset;
export function merge(model: string, data: Bytes, block: Bytes): Uint8Array;
export function changes(model: string, block: Bytes, base?: Bytes): Changes;
export function diff(model: string, a: Bytes, b: Bytes): Changes;
export function schema(model?: string, options?: { policy?: boolean }): Record<string, unknown>;
export function checkPolicy(model: string, block: Bytes, policy: Policy | string): PolicyReport;
