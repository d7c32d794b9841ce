// HTTP through the host: every remote request of the interface leaves here. Neither function looks at the status,
// sets a time-out or retries; whatever answer arrives is returned.
import { fetchCancel, fetchReadBody, fetchRequest, fetchSend, type ClientConfig } from '$lib/host/http';

export interface HttpInit {
	/** Default "GET". */
	method?: string;
	headers?: Record<string, string>;
	body?: string;
	/** Host options, handed on only when given. */
	maxRedirections?: number;
	connectTimeout?: number;
	proxy?: unknown;
	/** Cancels the request at the host when it fires. */
	signal?: AbortSignal;
}

export class HttpResponse {
	constructor(
		readonly status: number,
		readonly statusText: string,
		readonly headers: [string, string][],
		/** The final URL, after any redirections. */
		readonly url: string,
		/** The body, or null when the host returned no bytes. */
		readonly body: Uint8Array | null
	) {}

	/** The first value of a header, by case-insensitive name. */
	header(name: string): string | undefined {
		const wanted = name.toLowerCase();
		return this.headers.find(([key]) => key.toLowerCase() === wanted)?.[1];
	}

	bytes(): Uint8Array {
		return this.body ?? new Uint8Array(0);
	}

	text(): string {
		return new TextDecoder().decode(this.bytes());
	}

	/** The body as JSON; fails with the parse error when it is empty or not JSON. */
	json<T = unknown>(): T {
		return JSON.parse(this.text()) as T;
	}
}

/** The UTF-8 bytes of a text as a list of byte values, the form the host takes (a plain loop: no iterator). */
function bytesOf(text: string): number[] {
	const encoded = new TextEncoder().encode(text);
	const bytes = new Array<number>(encoded.length);
	for (let i = 0; i < encoded.length; i++) bytes[i] = encoded[i]!;
	return bytes;
}

function bodyOf(reply: ArrayBuffer | number[] | null | undefined): Uint8Array | null {
	if (reply instanceof ArrayBuffer && reply.byteLength > 0) return new Uint8Array(reply);
	if (Array.isArray(reply) && reply.length > 0) return Uint8Array.from(reply);
	return null;
}

export async function httpFetch(url: string, init: HttpInit = {}): Promise<HttpResponse> {
	const { maxRedirections, connectTimeout, proxy, signal, method = 'GET', headers = {}, body } = init;
	const clientConfig: ClientConfig = {
		method,
		url: new URL(url).href,
		headers: Object.entries(headers)
			.map(([name, value]): [string, string] => [name.toLowerCase(), value])
			.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
		data: body ? bytesOf(body) : null
	};
	if (maxRedirections !== undefined) clientConfig.maxRedirections = maxRedirections;
	if (connectTimeout !== undefined) clientConfig.connectTimeout = connectTimeout;
	if (proxy !== undefined) clientConfig.proxy = proxy;

	const rid = await fetchRequest(clientConfig);
	const cancel = () => void fetchCancel(rid).catch((error) => console.error(error));
	signal?.addEventListener('abort', cancel, { once: true });
	try {
		const head = await fetchSend(rid);
		const reply = await fetchReadBody(head.rid);
		return new HttpResponse(head.status, head.statusText, head.headers, head.url, bodyOf(reply));
	} finally {
		signal?.removeEventListener('abort', cancel);
	}
}

/** POSTs (unless `init` names another method) and parses the answer as JSON, whatever its status. */
export async function postJson<T = unknown>(url: string, init: HttpInit = {}): Promise<T> {
	const response = await httpFetch(url, { ...init, method: init.method ?? 'POST' });
	return response.json<T>();
}
