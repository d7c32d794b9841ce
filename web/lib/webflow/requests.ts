// Every Webflow request goes through here: the same three headers, one unit of the shared limiter before each
// attempt, and the answer parsed as JSON. A 429 answer is a refusal, not a result: the request is sent again after
// its Retry-After (60 s when absent), at most three times; then the 429 answer is the result. A Retry-After longer
// than MAX_RETRY_AFTER_MS is not waited for: the request fails at once, so that the site's later runs are not held
// up for hours. An answer that says nothing of the request's fate (a server error, or a body that is no JSON) fails
// with "Webflow answered with ... (status N)"; other error answers (4xx JSON) are the result.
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
/** The longest Retry-After that is waited out: five minutes. */
export const MAX_RETRY_AFTER_MS = 300_000;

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

/** The beginning of an answer's text, on one line, for a failure message. */
function glimpse(text: string): string {
	const line = text.replace(/\s+/g, ' ').trim();
	if (line === '') return 'an empty body';
	return `"${line.length > 80 ? `${line.slice(0, 79)}…` : line}"`;
}

/** The answer as JSON; a server error or a body that is no JSON fails with the status and what came. */
function answerOf(response: HttpResponse): unknown {
	const text = response.text();
	let parsed: unknown;
	try {
		parsed = JSON.parse(text);
	} catch {
		throw new Error(`Webflow answered with ${glimpse(text)} (status ${response.status})`);
	}
	if (response.status >= 500) {
		const message = (parsed as { message?: unknown } | null)?.message;
		throw new Error(
			`Webflow answered with ${typeof message === 'string' ? `"${message}"` : glimpse(text)} (status ${response.status})`
		);
	}
	return parsed;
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
		const wait = retryAfterMs(response.header('retry-after'));
		if (wait > MAX_RETRY_AFTER_MS) {
			throw new Error(
				`Webflow asks to wait ${Math.ceil(wait / 1000)} s before the next request (status 429); ` +
					`waits over ${MAX_RETRY_AFTER_MS / 1000} s are not waited out`
			);
		}
		console.warn(`Webflow asks to wait ${Math.ceil(wait / 1000)} s (status 429); the request is sent again then`);
		await sleep(wait);
	}
	return answerOf(response);
}

export function webflowGet<T = unknown>(token: string, path: string): Promise<T> {
	return limitedRequest(token, path, 'GET') as Promise<T>;
}

/** `body` is compact JSON text. */
export function webflowSend<T = unknown>(token: string, path: string, body: string, method = 'POST'): Promise<T> {
	return limitedRequest(token, path, method, body) as Promise<T>;
}
