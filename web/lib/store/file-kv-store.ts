// A JSON object kept in one file under "stores/" in the application's data directory. Every get, set and del
// re-reads the whole file, and every change writes the whole object back (two-space JSON, keys in the order they
// first entered, no line break at the end). Operations on one file run one after another, across all instances,
// so two writers of the same file (an auto-sync saving item indexes while a page flips a flag) never lose each
// other's change.
import { exists, mkdir, readTextFile, writeTextFile } from '$lib/host/fs';
import { BaseDirectory, dirname } from '$lib/host/path';
import { pathSeparator } from '$lib/host/core';

export type JsonObject = Record<string, unknown>;

const STORE_BASE = { baseDir: BaseDirectory.AppData, recursive: true } as const;

/** Splits at "/" and "\", drops empty pieces and joins with the platform's separator. */
export function normalizePath(path: string): string {
	return path
		.split(/[\\/]/)
		.filter((piece) => piece !== '')
		.join(pathSeparator());
}

async function fileExists(path: string): Promise<boolean> {
	try {
		return await exists(path, { baseDir: STORE_BASE.baseDir });
	} catch (error) {
		console.log(error);
		return false;
	}
}

async function ensureDir(path: string): Promise<void> {
	try {
		await mkdir(path, STORE_BASE);
	} catch (error) {
		console.error('here', error);
	}
}

async function ensureParentDir(path: string): Promise<void> {
	const parent = await dirname(path);
	if (!(await fileExists(parent))) await ensureDir(parent);
}

function readFile(path: string): Promise<string> {
	return readTextFile(normalizePath(path), { baseDir: STORE_BASE.baseDir });
}

/**
 * Writes `data` (a text as it is, anything else as JSON). A failed write is reported and swallowed, unless
 * `required`: then it fails.
 */
async function writeFile(path: string, data: unknown, required = false): Promise<void> {
	const text = typeof data === 'string' ? data : JSON.stringify(data, null, 2);
	const target = normalizePath(path);
	await ensureParentDir(target);
	try {
		await writeTextFile(target, text, { baseDir: STORE_BASE.baseDir, create: true, createNew: false });
	} catch (error) {
		console.error('Error writing file', target, error);
		if (required) throw error;
	}
}

function isJsonObject(value: unknown): value is JsonObject {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The store's load: the file's object. A missing, unreadable or broken file (not JSON, or JSON that is not an
 * object) is overwritten with the fallback, which is then the result.
 */
async function readOrCreate(path: string, fallback: JsonObject): Promise<JsonObject> {
	try {
		await ensureParentDir(normalizePath(path));
		const parsed: unknown = JSON.parse(await readFile(path));
		if (!isJsonObject(parsed)) throw new Error('not a JSON object');
		return parsed;
	} catch {
		await writeFile(path, fallback);
		return fallback;
	}
}

// The tail of each file's queue of operations, by normalised file name.
const queues = new Map<string, Promise<unknown>>();

function enqueue<T>(file: string, operation: () => Promise<T>): Promise<T> {
	const previous = queues.get(file) ?? Promise.resolve();
	const result = previous.then(operation, operation);
	const tail = result.catch(() => undefined);
	queues.set(file, tail);
	void tail.then(() => {
		if (queues.get(file) === tail) queues.delete(file);
	});
	return result;
}

export class FileKVStore {
	readonly filename: string;
	data: JsonObject = {};

	constructor(name: string) {
		this.filename = `stores/${name}`;
	}

	#queued<T>(operation: () => Promise<T>): Promise<T> {
		return enqueue(normalizePath(this.filename), operation);
	}

	async #load(): Promise<void> {
		this.data = await readOrCreate(this.filename, {});
	}

	#write(required = false): Promise<void> {
		return writeFile(this.filename, this.data, required);
	}

	/** The value under `key`, read from the file; undefined when absent. */
	get<T = unknown>(key: string): Promise<T | undefined> {
		return this.#queued(async () => {
			await this.#load();
			return this.data[key] as T | undefined;
		});
	}

	/** Puts `value` under `key` and waits until the whole object is written. */
	set<T>(key: string, value: T): Promise<T> {
		return this.#queued(async () => {
			await this.#load();
			this.data[key] = value;
			await this.#write();
			return this.data[key] as T;
		});
	}

	/** The values under `keys`, in that order, from one read of the file. */
	getMany(keys: readonly string[]): Promise<unknown[]> {
		return this.#queued(async () => {
			await this.#load();
			return keys.map((key) => this.data[key]);
		});
	}

	/**
	 * Sets several keys from one read of the file and writes the whole object once; a key given as undefined is
	 * removed. Waits until the write is done. A failed write (a full disk) is only reported, unless `required`:
	 * then the update fails with it.
	 */
	update(changes: Readonly<JsonObject>, required = false): Promise<void> {
		return this.#queued(async () => {
			await this.#load();
			for (const [key, value] of Object.entries(changes)) {
				if (value === undefined) delete this.data[key];
				else this.data[key] = value;
			}
			await this.#write(required);
		});
	}

	/**
	 * Removes `key` and returns without waiting for the write, which still lands before any later operation on
	 * the same file.
	 */
	del(key: string): Promise<void> {
		return new Promise<void>((removed, failed) => {
			let loaded = false;
			this.#queued(async () => {
				await this.#load();
				delete this.data[key];
				loaded = true;
				removed();
				await this.#write();
			}).catch((error: unknown) => {
				if (loaded) console.error('Error writing file', this.filename, error);
				else failed(error);
			});
		});
	}

	/** Empties the object and writes it, without reading the file first. */
	clear(): Promise<void> {
		return this.#queued(async () => {
			this.data = {};
			await this.#write();
		});
	}

	/** Writes the object as it is now. */
	save(): Promise<void> {
		return this.#queued(() => this.#write());
	}

	/** Whether the file exists; unlike the other operations this never creates it. */
	exists(): Promise<boolean> {
		return this.#queued(() => exists(normalizePath(this.filename), { baseDir: STORE_BASE.baseDir }));
	}

	/** Every member of the file, in stored order. */
	entries(): Promise<[string, unknown][]> {
		return this.#queued(async () => {
			await this.#load();
			return Object.entries(this.data);
		});
	}
}
