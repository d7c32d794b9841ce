// Webflow requests: headers, one limiter unit per attempt, and 429 answers sent again after their Retry-After.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '$lib/host/fake-bridge';
import { appSettings } from '$lib/settings';
import { MAX_RETRY_AFTER_MS, retryAfterMs, webflowGet, webflowLimiter, webflowSend } from './requests';

/** A text body as it is; anything else as JSON. */
const encode = (value: unknown) =>
	Array.from(new TextEncoder().encode(typeof value === 'string' ? value : JSON.stringify(value)));

/** A host whose HTTP answers come from `statuses` in turn (headers per answer), recording each request. */
function webflowAnswering(answers: { status: number; headers?: [string, string][]; body: unknown }[]) {
	const bridge = installFakeBridge();
	let next = 0;
	bridge.reply = (cmd) => {
		if (cmd === 'plugin:http|fetch') return 1;
		if (cmd === 'plugin:http|fetch_send') {
			const answer = answers[Math.min(next, answers.length - 1)]!;
			return { status: answer.status, statusText: '', url: '', headers: answer.headers ?? [], rid: 2 };
		}
		return encode(answers[Math.min(next++, answers.length - 1)]!.body);
	};
	return bridge;
}

const tooMany = (retryAfter?: string) => ({
	status: 429,
	headers: retryAfter === undefined ? [] : ([['retry-after', retryAfter]] as [string, string][]),
	body: { code: 'too_many_requests', message: 'Too many requests' }
});

beforeEach(() => {
	vi.useFakeTimers();
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('webflowGet and webflowSend', () => {
	it('send the bearer token and JSON headers with every request, GET included', async () => {
		const bridge = webflowAnswering([{ status: 200, body: { ok: true } }]);

		await expect(webflowGet('tok', '/sites/s1')).resolves.toEqual({ ok: true });
		await webflowSend('tok', '/collections/c/items/live', '{"a":1}');

		const configs = bridge.calls
			.filter((c) => c.cmd === 'plugin:http|fetch')
			.map((c) => (c.args as { clientConfig: { method: string; url: string; headers: unknown } }).clientConfig);
		expect(configs.map((c) => [c.method, c.url])).toEqual([
			['GET', `${appSettings.webflowApiBase}/sites/s1`],
			['POST', `${appSettings.webflowApiBase}/collections/c/items/live`]
		]);
		expect(configs[0]?.headers).toEqual([
			['accept', 'application/json'],
			['authorization', 'Bearer tok'],
			['content-type', 'application/json']
		]);
	});

	it('return an error answer as the result, spending its unit', async () => {
		webflowAnswering([{ status: 404, body: { code: 'resource_not_found', message: 'Requested site not found' } }]);
		const throttle = vi.spyOn(webflowLimiter, 'throttle');

		await expect(webflowGet('tok', '/sites/none')).resolves.toEqual({
			code: 'resource_not_found',
			message: 'Requested site not found'
		});
		expect(throttle).toHaveBeenCalledTimes(1);
	});

	it('send a refused request again after its Retry-After, taking a limiter unit each time', async () => {
		const bridge = webflowAnswering([tooMany('2'), tooMany('3'), { status: 202, body: { id: 'item-1' } }]);
		const throttle = vi.spyOn(webflowLimiter, 'throttle');
		let result: unknown;
		void webflowSend('tok', '/collections/c/items/live', '{}').then((r) => (result = r));

		await vi.advanceTimersByTimeAsync(1_999);
		expect(bridge.calls.filter((c) => c.cmd === 'plugin:http|fetch')).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(1);
		expect(bridge.calls.filter((c) => c.cmd === 'plugin:http|fetch')).toHaveLength(2);
		await vi.advanceTimersByTimeAsync(3_000);

		expect(result).toEqual({ id: 'item-1' });
		expect(throttle).toHaveBeenCalledTimes(3);
	});

	it.each([
		['a server error in JSON', 500, { code: 'internal_error', message: 'Internal Server Error' }, 'Webflow answered with "Internal Server Error" (status 500)'],
		['a gateway time-out without a message', 504, { error: 'timeout' }, 'Webflow answered with "{"error":"timeout"}" (status 504)'],
		['a proxy\'s HTML page', 502, '<html>\n  <body>Bad Gateway</body>\n</html>', 'Webflow answered with "<html> <body>Bad Gateway</body> </html>" (status 502)'],
		['a body that is not JSON', 200, '{"truncated": ', 'Webflow answered with "{"truncated":" (status 200)'],
		['an empty body', 202, '', 'Webflow answered with an empty body (status 202)']
	])('fail on %s with the status and the beginning of what came', async (_, status, body, message) => {
		webflowAnswering([{ status, body }]);

		await expect(webflowSend('tok', '/collections/c/items/live', '{}')).rejects.toThrow(message);
	});

	it('wait out a Retry-After of up to five minutes, and fail at once on a longer one', async () => {
		const bridge = webflowAnswering([tooMany(String(MAX_RETRY_AFTER_MS / 1000)), tooMany('86400')]);
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		let error: unknown;
		void webflowGet('tok', '/sites/s1').catch((failure: unknown) => (error = failure));

		await vi.advanceTimersByTimeAsync(MAX_RETRY_AFTER_MS - 1);
		expect(bridge.calls.filter((c) => c.cmd === 'plugin:http|fetch')).toHaveLength(1);
		expect(warn).toHaveBeenCalledWith('Webflow asks to wait 300 s (status 429); the request is sent again then');
		await vi.advanceTimersByTimeAsync(1);

		expect(bridge.calls.filter((c) => c.cmd === 'plugin:http|fetch')).toHaveLength(2);
		expect(String(error)).toMatch(/Webflow asks to wait 86400 s before the next request \(status 429\); waits over 300 s/);
	});

	it('give up after three retries (60 s apart without Retry-After) and return the 429 answer', async () => {
		const bridge = webflowAnswering([tooMany()]);
		let result: unknown;
		void webflowGet('tok', '/sites/s1').then((r) => (result = r));

		await vi.advanceTimersByTimeAsync(179_999);
		expect(result).toBeUndefined();
		await vi.advanceTimersByTimeAsync(1);

		expect(result).toEqual({ code: 'too_many_requests', message: 'Too many requests' });
		expect(bridge.calls.filter((c) => c.cmd === 'plugin:http|fetch')).toHaveLength(4);
	});
});

describe('retryAfterMs', () => {
	it.each([
		['delay seconds', '7', 7_000],
		['zero', '0', 0],
		['fractional seconds', '1.5', 1_500],
		['fractional seconds around blanks', ' 0.25 ', 250],
		['an HTTP date', 'Wed, 01 Jan 2025 00:00:30 GMT', 30_000],
		['a date already past', 'Wed, 01 Jan 2025 00:00:00 GMT', 0],
		['nothing', undefined, 60_000],
		['something unreadable', 'soon', 60_000]
	])('reads %s', (_, value, ms) => {
		expect(retryAfterMs(value, Date.parse('2025-01-01T00:00:00Z'))).toBe(ms);
	});
});
