// HTTP requests made by the host rather than by the webview: a request handle, then the response head with a
// response handle, then the body, which ends the request at the host.
import { invoke } from './core';

export interface ClientConfig {
	method: string;
	url: string;
	/** [name, value] pairs, sent in this order. */
	headers: [string, string][];
	/** The body's bytes, or null for none. */
	data: number[] | null;
	maxRedirections?: number;
	/** Milliseconds. */
	connectTimeout?: number;
	proxy?: unknown;
}

export interface FetchSendReply {
	status: number;
	statusText: string;
	/** The final URL, after the redirections the host followed. */
	url: string;
	headers: [string, string][];
	/** Handle of the response, consumed by `fetchReadBody`. */
	rid: number;
}

/** Prepares a request at the host and returns its handle. */
export function fetchRequest(clientConfig: ClientConfig): Promise<number> {
	return invoke<number>('plugin:http|fetch', { clientConfig });
}

/** Sends the prepared request (consuming its handle) and returns the response head. */
export function fetchSend(rid: number): Promise<FetchSendReply> {
	return invoke<FetchSendReply>('plugin:http|fetch_send', { rid });
}

/** The response body (consuming the response handle): a byte buffer, or a list of byte values. */
export function fetchReadBody(rid: number): Promise<ArrayBuffer | number[]> {
	return invoke<ArrayBuffer | number[]>('plugin:http|fetch_read_body', { rid });
}

/** Aborts a request that has not been answered yet. */
export function fetchCancel(rid: number): Promise<void> {
	return invoke<void>('plugin:http|fetch_cancel', { rid });
}
