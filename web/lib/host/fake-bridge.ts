// A stand-in for the host's bridge in unit tests: it records every call, answers through a settable function and
// encodes arguments by the bridge's rules, so tests can see what the host would receive.
import { vi } from 'vitest';
import type { CallbackKey, InvokeArgs, InvokeOptions, KestrovaBridge } from './types';

export interface RecordedCall {
	cmd: string;
	args: InvokeArgs | undefined;
	options: InvokeOptions | undefined;
	/** The arguments as the bridge writes them into the request body. */
	body: string;
}

export interface FakeBridge {
	calls: RecordedCall[];
	/** Answers each call; a throw or a rejected promise becomes the call's rejection. Replies null by default. */
	reply: (cmd: string, args: InvokeArgs | undefined) => unknown;
	/** Calls the page callback registered under `id`, as the host does; fails when there is none. */
	callBack(id: number, response: unknown): void;
	hasCallback(id: number): boolean;
}

/** The bridge's argument encoding: JSON, where a Map becomes an object and a marked channel its reference text. */
export function encodeArgs(args: unknown): string {
	return JSON.stringify(args, function (this: Record<string, unknown>, key: string, value: unknown) {
		const raw = this[key];
		if (raw instanceof Map) {
			return Object.fromEntries(raw);
		}
		if (
			typeof raw === 'object' &&
			raw !== null &&
			'__KESTROVA_CHANNEL__' in raw &&
			'id' in raw &&
			typeof raw.id === 'number'
		) {
			return `__CHANNEL__:${raw.id}`;
		}
		return value;
	});
}

/** Installs a fresh fake as `window.__KESTROVA__` (on a fake `window`) until the globals are unstubbed. */
export function installFakeBridge({ windowLabel = 'main', sep = '/' } = {}): FakeBridge {
	const page: Partial<Window> & Record<CallbackKey, ((response: unknown) => void) | undefined> = {};
	let nextId = 3_000_000_000;

	const fake: FakeBridge = {
		calls: [],
		reply: () => null,
		callBack(id, response) {
			const entry = page[`_${id}`];
			if (!entry) {
				throw new Error(`no callback registered under ${id}`);
			}
			entry(response);
		},
		hasCallback: (id) => page[`_${id}`] !== undefined
	};

	const bridge: KestrovaBridge = {
		async invoke(cmd, args, options) {
			fake.calls.push({ cmd, args, options, body: encodeArgs(args ?? {}) });
			return fake.reply(cmd, args);
		},
		transformCallback<T>(callback?: (response: T) => void, once = false) {
			const id = nextId++;
			page[`_${id}`] = (response: unknown) => {
				if (once) {
					delete page[`_${id}`];
				}
				callback?.(response as T);
			};
			return id;
		},
		metadata: {
			currentWindow: { label: windowLabel },
			currentWebview: { windowLabel, label: windowLabel },
			windows: [{ label: windowLabel }],
			webviews: [{ windowLabel, label: windowLabel }]
		},
		path: { sep, delimiter: ':' }
	};
	page.__KESTROVA__ = bridge;
	vi.stubGlobal('window', page);
	return fake;
}
