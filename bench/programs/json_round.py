import json


def main():
    records = []
    for i in range(1, 4001):
        records.append({
            "id": i,
            "name": "item-" + str(i),
            "price": i * 3 + 99,
            "tags": ["red", "green", "t" + str(i % 7)],
            "ok": i % 2 == 0,
            "size": None,
        })
    ids = prices = oks = chars = 0
    for _ in range(10):
        text = json.dumps(records, separators=(",", ":"))
        back = json.loads(text)
        for r in back:
            ids += r["id"]
            prices += r["price"]
            if r["ok"]:
                oks += 1
            for t in r["tags"]:
                chars += len(t)
    print(len(text))
    print(len(back), ids, prices, oks, chars)


main()
