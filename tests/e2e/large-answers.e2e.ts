// Answers of real size through the real window, with WebKit's own allocator: what a shop's product pages and
// Webflow's item listings come to (4 KiB to several MiB a reply), hundreds one after another and many at once, as
// JSON and as raw bytes, on every transport a call can take. Each reply must arrive whole and the host must stay up.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';

const KiB = 1024;
const MiB = 1024 * KiB;

interface Load {
	/** The file's size in bytes (its text is ASCII, so one byte a character). */
	size: number;
	/** Calls per round. */
	calls: number;
	/** Whether a round's calls are all started at once, or each waits for the one before. */
	together: boolean;
	rounds: number;
}

// The sizes and rates at which the host used to corrupt WebKit's heap: a 1 KB reply 500 at a time crashed it by
// the second round, a 100 KB one 50 at a time in the first, a 4 KiB one within a thousand in a row.
const LOADS: Load[] = [
	{ size: 4 * KiB, calls: 1000, together: false, rounds: 1 },
	{ size: 100 * KiB, calls: 300, together: false, rounds: 1 },
	{ size: 1 * MiB, calls: 60, together: false, rounds: 1 },
	{ size: 6 * MiB, calls: 8, together: false, rounds: 1 },
	{ size: 1 * KiB, calls: 500, together: true, rounds: 10 },
	{ size: 100 * KiB, calls: 50, together: true, rounds: 10 },
	{ size: 1 * MiB, calls: 24, together: true, rounds: 3 }
];

describe('answers of every size, one after another and many at once', () => {
	let app: App;

	beforeAll(async () => {
		app = await launchApp();
		await app.browser.waitUntil(() => app.browser.execute(() => typeof window.__KESTROVA_IPC__ === 'function'), {
			timeoutMsg: 'the bridge did not come up'
		});
	});

	afterAll(async () => {
		await app?.stop();
	});

	it.each(LOADS)(
		'$size bytes, $calls calls a round (all at once: $together), $rounds rounds: every reply whole',
		async ({ size, calls, together, rounds }) => {
			const outcome = await app.browser.execute(
				async (size: number, calls: number, together: boolean, rounds: number) => {
					const bridge = window.__KESTROVA__!;
					const AppData = 14;
					const path = `answers-${size}.txt`;
					// Text that differs along its length, so a reply cut or shifted anywhere does not match.
					let text = '';
					for (let line = 0; text.length < size; line++) text += `line ${line} of ${size}\n`;
					text = text.slice(0, size);
					await bridge.invoke('plugin:fs|write_text_file', { path, data: text, options: { baseDir: AppData } });

					const args = { path, options: { baseDir: AppData } };
					// Call i alternates the reply's kind (JSON text, raw bytes) and the call's form (plain, or with
					// an extra header), so every kind goes every way a call can.
					const call = async (i: number) => {
						const headers = i % 4 >= 2 ? { headers: { 'Kestrova-Call': String(i) } } : undefined;
						if (i % 2 === 0) {
							const reply = await bridge.invoke('plugin:fs|read_text_file', args, headers);
							return reply === text;
						}
						const reply = (await bridge.invoke('plugin:fs|read_file', args, headers)) as ArrayBuffer;
						if (!(reply instanceof ArrayBuffer) || reply.byteLength !== size) return false;
						const bytes = new Uint8Array(reply);
						for (let at = 0; at < size; at += 997) if (bytes[at] !== text.charCodeAt(at)) return false;
						return bytes[size - 1] === text.charCodeAt(size - 1);
					};

					let whole = 0;
					for (let round = 0; round < rounds; round++) {
						if (together) {
							const replies = await Promise.all(Array.from({ length: calls }, (_, i) => call(i)));
							whole += replies.filter(Boolean).length;
						} else {
							for (let i = 0; i < calls; i++) if (await call(i)) whole++;
						}
					}
					return { whole, version: await bridge.invoke('plugin:app|version') };
				},
				size,
				calls,
				together,
				rounds
			);
			expect(outcome).toEqual({ whole: calls * rounds, version: '0.0.5' });
		}
	);
});
