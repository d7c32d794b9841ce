// Every Webflow request goes through here: the same three headers, one unit of the shared limiter before each
// attempt, and the answer parsed as JSON whatever its status. A 429 answer is a refusal, not a result: the request
// is sent again after its Retry-After (60 s when absent), at most three times; then the 429 answer is the result.
import { appSettings } from '$lib/settings';
import { httpFetch, type HttpResponse } from '$lib/store/http';
import { RequestLimiter } from './limiter';

/** Shared by every site, page, sync and auto-sync of the running interface. */
export const webflowLimiter = new RequestLimiter();

/** Completes after `ms` milliseconds. */
export function sleep(ms = 500): Promise<void> {
	return new Promise((done) => setTimeout(done, ms));
}

export function webflowHeaders(token: string): Record<string, string> {
	return {
		accept: 'application/json',
		'Content-Type': 'application/json',
		Authorization: `Bearer ${token}`
	};
}

const MAX_RETRIES = 3;
const DEFAULT_RETRY_AFTER_MS = 60_000;

/**
 * Retry-After as a wait in milliseconds: delay seconds (whole or fractional, as Webflow may send them) or an HTTP
 * date; 60 s when absent or unreadable.
 */
export function retryAfterMs(value: string | undefined, now = Date.now()): number {
	if (value === undefined) return DEFAULT_RETRY_AFTER_MS;
	const text = value.trim();
	if (/^\d+(?:\.\d+)?$/.test(text)) return Math.round(Number(text) * 1000);
	const date = Date.parse(text);
	return Number.isNaN(date) ? DEFAULT_RETRY_AFTER_MS : Math.max(0, date - now);
}

async function limitedRequest(token: string, path: string, method: string, body?: string): Promise<unknown> {
	let response: HttpResponse;
	for (let attempt = 0; ; attempt++) {
		await webflowLimiter.throttle();
		response = await httpFetch(appSettings.webflowApiBase + path, {
			method,
			headers: webflowHeaders(token),
			body
		});
		if (response.status !== 429 || attempt === MAX_RETRIES) break;
		await sleep(retryAfterMs(response.header('retry-after')));
	}
	return response.json();
}

export function webflowGet<T = unknown>(token: string, path: string): Promise<T> {
	return limitedRequest(token, path, 'GET') as Promise<T>;
}

/** `body` is compact JSON text. */
export function webflowSend<T = unknown>(token: string, path: string, body: string, method = 'POST'): Promise<T> {
	return limitedRequest(token, path, method, body) as Promise<T>;
}
