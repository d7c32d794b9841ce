// The page's way into the host: calls, callbacks, channels and resource handles, all through the bridge that the
// host injects as `window.__KESTROVA__` (docs/bridge.md).
import type { InvokeArgs, InvokeOptions, KestrovaBridge } from './types';

export type { InvokeArgs, InvokeOptions } from './types';

function bridge(): KestrovaBridge {
	const found = window.__KESTROVA__;
	if (!found) {
		throw new Error('The host bridge is missing: this page must be opened by the desktop app.');
	}
	return found;
}

/**
 * Calls a host command. The promise rejects with the host's error value as JSON text, exactly as received (an error
 * message arrives with its enclosing double quotes).
 */
export function invoke<T>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
	return bridge().invoke(cmd, args, options) as Promise<T>;
}

/**
 * Registers a callback that the host can call by the returned number. With `once` it is removed after its first
 * call; otherwise it stays for the life of the page.
 */
export function transformCallback<T = unknown>(callback?: (response: T) => void, once = false): number {
	return bridge().transformCallback(callback, once);
}

/** Label of the window this page runs in; every window command names it. */
export function currentWindowLabel(): string {
	return bridge().metadata.currentWindow.label;
}

/** The platform's path separator. */
export function pathSeparator(): string {
	return bridge().path.sep;
}

/**
 * A page-side endpoint for messages that the host sends later (progress events, icon clicks). Pass it as an
 * ordinary argument value: the bridge writes it as "__CHANNEL__:<id>". It lives as long as the page.
 */
export class IpcChannel<T = unknown> {
	/** Tells the bridge's argument encoder to write the channel as its reference text. */
	readonly __KESTROVA_CHANNEL__ = true;
	readonly id: number;
	#onmessage: (message: T) => void = () => {};

	constructor() {
		this.id = transformCallback<T>((message) => this.#onmessage(message));
	}

	get onmessage(): (message: T) => void {
		return this.#onmessage;
	}

	set onmessage(handler: (message: T) => void) {
		this.#onmessage = handler;
	}

	toJSON(): string {
		return `__CHANNEL__:${this.id}`;
	}
}

/** A native object that the host keeps for the page (an HTTP request or response, a tray icon, a pending update). */
export class Resource {
	readonly #rid: number;

	constructor(rid: number) {
		this.#rid = rid;
	}

	get rid(): number {
		return this.#rid;
	}

	/** Frees the host's object; an unknown or already closed rid is refused. */
	close(): Promise<void> {
		return invoke<void>('plugin:resources|close', { rid: this.#rid });
	}
}
