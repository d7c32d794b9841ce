// The customer's sign-in record, kept in the operating system's credential store under "accessToken". An earlier
// installation kept it in the account client's plain store file; that copy is taken over once per run.
import type { FileKVStore } from '$lib/store/file-kv-store';
import { deleteCredential, getCredential, setCredential } from '$lib/host/credentials';

/** The sign-in record, exactly as the shop returns it from customerAccessTokenCreate. */
export interface AccessTokenRecord {
	accessToken: string;
	/** ISO 8601 date and time. */
	expiresAt: string;
}

export const SESSION_ENTRY = 'accessToken';

/** Valid when present and its expiry lies after now; an expiry that is not a date counts as expired. */
export function isValidRecord(record: AccessTokenRecord | null | undefined, now = Date.now()): boolean {
	if (!record) return false;
	const expires = Date.parse(record.expiresAt);
	return !Number.isNaN(expires) && expires > now;
}

function recordOf(text: string | null): AccessTokenRecord | null {
	if (!text) return null;
	let parsed: unknown;
	try {
		parsed = JSON.parse(text);
	} catch {
		return null;
	}
	return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as AccessTokenRecord) : null;
}

export class SessionRecord {
	readonly #oldStore: FileKVStore;
	#takenOver: Promise<void> | null = null;
	#held: AccessTokenRecord | null = null;

	/** `oldStore` is the file where an earlier installation kept the record, under the same key. */
	constructor(oldStore: FileKVStore) {
		this.#oldStore = oldStore;
	}

	/**
	 * The record last read or written in this run, until it is dropped: the sign-in the app holds, which sign-out
	 * can end at the shop when the keyring no longer gives it back.
	 */
	get held(): AccessTokenRecord | null {
		return this.#held;
	}

	/** The stored record; an entry that is not the JSON text of an object counts as no record. */
	async read(): Promise<AccessTokenRecord | null> {
		await this.#takeOver();
		this.#held = recordOf(await getCredential(SESSION_ENTRY));
		return this.#held;
	}

	async write(record: AccessTokenRecord): Promise<void> {
		await this.#takeOver();
		await setCredential(SESSION_ENTRY, JSON.stringify(record));
		this.#held = record;
	}

	async drop(): Promise<void> {
		this.#held = null;
		await this.#takeOver();
		await deleteCredential(SESSION_ENTRY);
	}

	#takeOver(): Promise<void> {
		this.#takenOver ??= this.#takeOverOldCopy().catch((error: unknown) => {
			this.#takenOver = null;
			throw error;
		});
		return this.#takenOver;
	}

	async #takeOverOldCopy(): Promise<void> {
		if (!(await this.#oldStore.exists())) return;
		const old = await this.#oldStore.get<AccessTokenRecord>(SESSION_ENTRY);
		if (old === undefined) return;
		if (!(await getCredential(SESSION_ENTRY))) await setCredential(SESSION_ENTRY, JSON.stringify(old));
		await this.#oldStore.del(SESSION_ENTRY);
	}
}
