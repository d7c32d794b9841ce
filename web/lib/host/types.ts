// Shapes of the bridge that the host injects into every page as `window.__KESTROVA__` (see docs/bridge.md).

/** Named arguments of a call, or raw bytes when given as the whole value. */
export type InvokeArgs = Record<string, unknown> | number[] | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
	/** Extra request headers for the call. */
	headers?: HeadersInit;
}

export interface WindowLabel {
	label: string;
}

export interface WebviewLabel {
	windowLabel: string;
	label: string;
}

export interface KestrovaBridge {
	/**
	 * Sends one call. Resolves with the parsed JSON reply (or an ArrayBuffer for a byte reply); rejects with the
	 * host's error value as unparsed JSON text, so an error message keeps its enclosing double quotes.
	 */
	invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
	/** Registers `window['_' + n]` and returns n; with `once` the entry removes itself after its first call. */
	transformCallback<T>(callback?: (response: T) => void, once?: boolean): number;
	metadata: {
		currentWindow: WindowLabel;
		currentWebview: WebviewLabel;
		windows: WindowLabel[];
		webviews: WebviewLabel[];
	};
	path: {
		sep: string;
		delimiter: string;
	};
}

/** A page-global callback entry as made by `transformCallback`. */
export type CallbackKey = `_${number}`;
