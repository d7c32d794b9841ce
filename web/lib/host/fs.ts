// Text files under one of the host's base directories (the interface keeps its stores in AppData).
import { invoke } from './core';
import type { BaseDirectory } from './path';

export interface FsOptions {
	/** Resolve `path` under this base directory; without it the path is taken as it is. */
	baseDir?: BaseDirectory;
}

export interface MkdirOptions extends FsOptions {
	/** Also create missing parents. */
	recursive?: boolean;
}

export interface WriteTextFileOptions extends FsOptions {
	/** Create the file when it is missing. */
	create?: boolean;
	/** Fail when the file already exists. */
	createNew?: boolean;
}

export function exists(path: string, options?: FsOptions): Promise<boolean> {
	return invoke<boolean>('plugin:fs|exists', { path, options });
}

export function mkdir(path: string, options?: MkdirOptions): Promise<void> {
	return invoke<void>('plugin:fs|mkdir', { path, options });
}

/** The whole file as text; fails when it is missing or is not UTF-8 text. */
export function readTextFile(path: string, options?: FsOptions): Promise<string> {
	return invoke<string>('plugin:fs|read_text_file', { path, options });
}

/** Replaces the file's content with `data`. */
export function writeTextFile(path: string, data: string, options?: WriteTextFileOptions): Promise<void> {
	return invoke<void>('plugin:fs|write_text_file', { path, data, options });
}
