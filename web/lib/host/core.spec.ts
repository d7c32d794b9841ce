import { describe, expect, it } from 'vitest';
import { IpcChannel, Resource, invoke, pathSeparator } from './core';
import { encodeArgs, installFakeBridge } from './fake-bridge';

describe('invoke', () => {
	it('sends the command with empty arguments by default and hands back the reply', async () => {
		const bridge = installFakeBridge();
		bridge.reply = () => ({ available: false });

		await expect(invoke('plugin:updater|check')).resolves.toEqual({ available: false });
		expect(bridge.calls).toEqual([
			{ cmd: 'plugin:updater|check', args: {}, options: undefined, body: '{}' }
		]);
	});

	it('rejects with the host error text exactly as received', async () => {
		const bridge = installFakeBridge();
		bridge.reply = () => Promise.reject('"Command plugin:process|exit not allowed by ACL"');

		await expect(invoke('plugin:process|exit', { code: 0 })).rejects.toBe(
			'"Command plugin:process|exit not allowed by ACL"'
		);
	});

	it('fails with a clear error in a page without the host bridge', () => {
		installFakeBridge();
		delete window.__KESTROVA__;

		expect(() => invoke('plugin:os|platform')).toThrow(/host bridge is missing/);
		expect(() => pathSeparator()).toThrow(/host bridge is missing/);
	});
});

describe('IpcChannel', () => {
	it('travels as a reference to its persistent callback, which feeds every message to the current onmessage', async () => {
		const bridge = installFakeBridge();
		const channel = new IpcChannel<{ event: string }>();
		const received: string[] = [];

		// Messages that arrive before a handler is set are dropped quietly.
		bridge.callBack(channel.id, { event: 'Started' });

		await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: 3 });
		expect(bridge.calls[0]?.body).toBe(`{"onEvent":"__CHANNEL__:${channel.id}","rid":3}`);
		// The marker alone is enough for the bridge, whether or not it honours toJSON.
		expect(encodeArgs({ onEvent: { ...channel } })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);

		channel.onmessage = (message) => received.push(message.event);
		bridge.callBack(channel.id, { event: 'Progress' });
		bridge.callBack(channel.id, { event: 'Finished' });

		expect(received).toEqual(['Progress', 'Finished']);
		expect(bridge.hasCallback(channel.id)).toBe(true);
	});

	it('gets a callback of its own per channel', () => {
		const bridge = installFakeBridge();
		const first = new IpcChannel<string>();
		const second = new IpcChannel<string>();
		const seen: string[] = [];
		first.onmessage = (m) => seen.push(`first:${m}`);
		second.onmessage = (m) => seen.push(`second:${m}`);

		bridge.callBack(second.id, 'click');

		expect(first.id).not.toBe(second.id);
		expect(seen).toEqual(['second:click']);
	});
});

describe('Resource', () => {
	it('closes its host object by rid', async () => {
		const bridge = installFakeBridge();

		await new Resource(42).close();

		expect(bridge.calls.map(({ cmd, body }) => [cmd, body])).toEqual([
			['plugin:resources|close', '{"rid":42}']
		]);
	});

	it('passes on the refusal of an unknown rid', async () => {
		const bridge = installFakeBridge();
		bridge.reply = (_cmd, args) =>
			Promise.reject(`"The resource id ${(args as { rid: number }).rid} is invalid."`);

		await expect(new Resource(7).close()).rejects.toBe('"The resource id 7 is invalid."');
	});
});
