import { describe, expect, it } from 'vitest';
import { listen, type HostEvent } from './event';
import { installFakeBridge } from './fake-bridge';

describe('listen', () => {
	it('hands host events to the handler until unlistened, then frees the callback', async () => {
		const bridge = installFakeBridge();
		bridge.reply = (cmd) => (cmd === 'plugin:event|listen' ? 9 : null);
		const payloads: number[] = [];

		const unlisten = await listen<number>('sync-progress', (event) => payloads.push(event.payload));

		const [listenCall] = bridge.calls;
		const { handler } = listenCall?.args as { handler: number };
		expect(listenCall?.args).toEqual({ event: 'sync-progress', target: { kind: 'Any' }, handler });

		const delivered: HostEvent<number> = { event: 'sync-progress', id: 9, payload: 40 };
		bridge.callBack(handler, delivered);
		bridge.callBack(handler, { ...delivered, payload: 80 });
		expect(payloads).toEqual([40, 80]);

		await unlisten();
		expect(bridge.calls[1]).toMatchObject({
			cmd: 'plugin:event|unlisten',
			args: { event: 'sync-progress', eventId: 9 }
		});
		expect(bridge.hasCallback(handler)).toBe(false);
	});

	it('frees the callback and passes on the refusal when the host will not listen', async () => {
		const bridge = installFakeBridge();
		bridge.reply = () => Promise.reject('"Command plugin:event|listen not allowed by ACL"');

		await expect(listen('anything', () => {})).rejects.toBe(
			'"Command plugin:event|listen not allowed by ACL"'
		);
		const { handler } = bridge.calls[0]?.args as { handler: number };
		expect(bridge.hasCallback(handler)).toBe(false);
	});
});
