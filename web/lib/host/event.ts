// Application-wide events: listen to events that the host or other pages emit, and emit our own.
import { invoke, transformCallback } from './core';

export interface HostEvent<T> {
	/** The event's name. */
	event: string;
	/** The id of the listener that receives it. */
	id: number;
	payload: T;
}

export type UnlistenFn = () => Promise<void>;

/**
 * Calls `handler` for every event named `event` until the returned function is called, which stops the listener
 * and frees its callback.
 */
export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
	const handlerId = transformCallback(handler);
	let eventId: number;
	try {
		eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId });
	} catch (error) {
		delete window[`_${handlerId}`];
		throw error;
	}
	return async () => {
		delete window[`_${handlerId}`];
		await unlisten(event, eventId);
	};
}

/** Stops the listener `eventId` (the number that the host returned for `listen`). */
export function unlisten(event: string, eventId: number): Promise<void> {
	return invoke<void>('plugin:event|unlisten', { event, eventId });
}

export function emit(event: string, payload?: unknown): Promise<void> {
	return invoke<void>('plugin:event|emit', { event, payload });
}
